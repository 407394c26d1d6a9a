// What the payment engine is given from outside: the clock, the pauses and the
// random numbers (so tests run exact and instant), how it talks to people, and
// the trust for HTTPS peers. The objects pointed to must outlive the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/pay/wait_form.h"
#include "platform/core/clock.h"

namespace platform::prompt {
class Prompts;
}

namespace gateway::pay {

class PayChannel;
class PayTickets;
class TfrmCashMain;

// The pauses between polling queries.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(std::chrono::milliseconds pause) = 0;
};

class SystemSleeper final : public Sleeper {
 public:
  void Sleep(std::chrono::milliseconds pause) override;
  static SystemSleeper& Instance();
};

// Random integers (the dc78 nonce).
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniform integer from 0 to `max`, both included.
  virtual std::uint32_t Next(std::uint32_t max) = 0;
};

// OpenSSL's generator; any thread.
class SystemRandom final : public RandomSource {
 public:
  std::uint32_t Next(std::uint32_t max) override;
  static SystemRandom& Instance();
};

// The carrier of the bank front end's envelopes. The bank's transport is not
// part of this system: the default answers every request with an empty text.
class AbcTransport {
 public:
  virtual ~AbcTransport() = default;
  // The bank's answer to `request` (a JSON text) in `envelope` (a JSON text).
  virtual std::string Send(std::string_view envelope,
                           std::string_view request) = 0;
};

// The routes of money a channel selector picks.
enum class ChannelKind {
  kAlipay,       // Alipay open API
  kWxRelay,      // WeChat Pay relay
  kLcsw,         // LCSW aggregator
  kDc78,         // dc78 aggregator
  kBankFront,    // the bank's front end
  kBankLibrary,  // "CashBar_RTM.dll"
};

struct PayEnvironment {
  const platform::core::Clock* clock = &platform::core::SystemClock::Instance();
  Sleeper* sleeper = &SystemSleeper::Instance();
  RandomSource* random = &SystemRandom::Instance();
  // Message boxes of an attended call (the settings dialog). nullptr: every
  // text goes to ResultMsg and the log instead (connection threads).
  platform::prompt::Prompts* prompts = nullptr;
  // The wait window of an attended call; empty: HeadlessWait.
  WaitFactory wait;
  // The ticket printer; nullptr: tickets are neither printed nor rendered.
  PayTickets* tickets = nullptr;
  // Trust for HTTPS peers (PEM); empty: the system's certificate store.
  std::filesystem::path ca_file;
  // The bank front end's transport; nullptr: the stub that answers empty.
  AbcTransport* abc_transport = nullptr;
  // Whether the engine loads and starts the bank payment library when its
  // file is there: off for an engine that never pays through it and runs
  // beside one that may (the library is one per process).
  bool bank_library = true;
  // Replaces the channels (tests); empty: the real ones.
  std::function<std::unique_ptr<PayChannel>(ChannelKind, TfrmCashMain&)>
      channels;
};

}  // namespace gateway::pay
