// TPDAClient: the handheld protocol engine. It parses one `vorlink` request
// into its PdaRequest, dispatches the command to a handler that answers at
// once ("local") or writes gate lines for the back-end ("gate"), and builds
// the reply envelope. Texts are UTF-8; gate lines are GBK. One engine for the
// run: requests use it one at a time under the request lock, which also
// guards the device registry; the settings are fixed when it is made and
// `FPadMessages` locks itself, so those two may be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <pugixml.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/protocol/login_guard.h"
#include "gateway/protocol/pad_messages.h"
#include "gateway/protocol/pda_request.h"
#include "platform/core/clock.h"
#include "platform/core/mutex.h"
#include "platform/core/thread_annotations.h"

namespace gateway::data {
class TMobileMgr;
struct Mobile;
}  // namespace gateway::data
namespace platform::files {
class IniFile;
}

namespace gateway::protocol {

class TPDAClient;

// A command handler; `request` is the request being served, `engine` what
// all requests share. Request mode (`reply_data` null, called by
// ProcessRequest for a gate command): fills request.FGateRequest, sets
// FExpectedGateCode and FSummary and returns a null node, or answers at once
// by filling request.FReplyData and returning it. Local mode (`reply_data`
// given): fills it and returns it. Reply mode (called by ParseGateReply,
// FGateReply holding the back-end's answer): fills `reply_data` and returns
// it. Called under the engine's request lock; exceptions propagate to the
// request cycle.
using CommandHandler = pugi::xml_node (*)(TPDAClient& engine,
                                          PdaRequest& request,
                                          pugi::xml_node request_data,
                                          pugi::xml_node reply_data);

enum class CommandAnswer {
  kLocal,      // answered from the gateway's own data
  kGate,       // through the gate exchange
  kDeskState,  // local while the desk-state table exists, else through the gate
};

struct CommandEntry {
  std::string_view name;  // compared exactly
  CommandAnswer answer;
  std::array<std::string_view, 4> gate_codes;  // unused places are empty
  CommandHandler handler;
};

// The dispatch table of the handheld commands.
std::span<const CommandEntry> CommandTable();

// The error-reply message of a command the gateway does not know:
// "不支持的指令：" + the command.
std::string UnsupportedCommandText(std::string_view command);

// The error-reply message of a gate command from a device that the registry
// does not hold: it says so, names the command that registers it and the uid
// (cut to 64 bytes).
std::string UnregisteredDeviceText(std::string_view uid);

// Whether a request from `place` speaks for `device`: the last login the
// back-end accepted came from there (with no login, nobody speaks for it).
bool SpeaksFor(const gateway::data::Mobile& device, std::string_view place);

// The error-reply message of a request naming a UID from elsewhere than its
// login: it says so and asks for a login on this handheld.
std::string ElsewhereText();
// The error-reply message of a request naming a UID no login bound yet.
std::string NotLoggedInText();
// The day log's detail of that refusal: where `device` logged in, and the
// `place` the request came from.
std::string ElsewhereLogText(const gateway::data::Mobile& device,
                             std::string_view uid, std::string_view place);

// The error-reply message of a gate command from a registered device beyond
// the cap `max_devices` (MaxDevices): it names the cap and the uid.
std::string BeyondCapText(int max_devices, std::string_view uid);

// The error-reply message of a gate command from device `uid` whose terminal
// number `terminal` is the back-end handset of `earlier_uid`, registered
// before it: it names both and the commands that give it its own number.
std::string SameHandSetText(std::string_view terminal,
                            std::string_view earlier_uid, std::string_view uid);

// The [KESTRIM] switches of the gateway's INI file that the handlers read.
struct PdaClientSettings {
  std::string FWmZuot;            // WMZUOT
  bool FUseKcDesk = false;        // USEKCDESK
  bool FLongSocket = false;       // LongSocket
  bool FSendClose = false;        // SendClose
  bool FDelSend = false;          // DelSend
  std::string FScaleLarge = "1";  // ScaleLarge
  std::string FScaleMid = "1";    // ScaleMid
  std::int64_t FStoreNo = 0;      // USERID, read by the main block
};

// The switches as `ini` holds them, FStoreNo left 0.
PdaClientSettings ReadPdaClientSettings(const platform::files::IniFile& ini);

class TPDAClient {
 public:
  // `request_lock` is the lock every request holds while it uses the engine.
  // It, `devices`, `table` and `clock` (the handlers' time) must outlive the
  // engine.
  TPDAClient(platform::core::Mutex& request_lock,
             gateway::data::TMobileMgr& devices, PdaClientSettings settings,
             std::span<const CommandEntry> table = CommandTable(),
             const platform::core::Clock& clock =
                 platform::core::SystemClock::Instance());
  TPDAClient(const TPDAClient&) = delete;
  TPDAClient& operator=(const TPDAClient&) = delete;

  // Parses `request_text` (UTF-8) into `request` and dispatches it. Returns
  // true when the reply is complete (request.FReplyText), false when
  // request.FGateRequest holds gate lines for the exchange. Throws
  // platform::core::FormatError for text that is not an XML document with a
  // root element.
  bool ProcessRequest(PdaRequest& request, std::string_view request_text)
      QV_REQUIRES(request_lock_);

  // After the gate exchange filled request.FGateReply: checks the echo
  // against FExpectedGateCode and lets the handler of the echoed code build
  // the reply; an empty or mismatching answer gets the error reply.
  void ParseGateReply(PdaRequest& request) QV_REQUIRES(request_lock_);

  // Runs `wait`, the part of a local command that needs neither the gate nor
  // anything another request uses (a payment's network requests and polling
  // pauses), with the request lock released: other devices' requests are
  // served meanwhile, while this device's next requests wait until it has
  // ended. Returns, or lets an exception of `wait` out, with the lock held
  // again.
  void RunOutsideRequestLock(const PdaRequest& request,
                             const std::function<void()>& wait)
      QV_REQUIRES(request_lock_);
  // The requests now waiting for their device's turn (tests).
  std::size_t requests_awaiting_turn() const QV_REQUIRES(request_lock_) {
    return awaiting_turn_;
  }

  // The lock given at construction.
  platform::core::Mutex& request_lock() const
      QV_RETURN_CAPABILITY(request_lock_) {
    return request_lock_;
  }
  // The device registry, whose current device the handlers use.
  gateway::data::TMobileMgr& devices() QV_REQUIRES(request_lock_) {
    return devices_;
  }

  // The wrong passwords of the handhelds' logins, by waiter, handheld and
  // place; at its first use it counts again those the registry kept of the
  // last minute (a restart forgets none).
  LoginGuard& login_guard() QV_REQUIRES(request_lock_);

  // The settings given at construction; any thread.
  const std::string& FWmZuot() const { return settings_.FWmZuot; }
  bool FUseKcDesk() const { return settings_.FUseKcDesk; }
  bool FLongSocket() const { return settings_.FLongSocket; }
  bool FSendClose() const { return settings_.FSendClose; }
  bool FDelSend() const { return settings_.FDelSend; }
  const std::string& FScaleLarge() const { return settings_.FScaleLarge; }
  const std::string& FScaleMid() const { return settings_.FScaleMid; }
  std::int64_t FStoreNo() const { return settings_.FStoreNo; }

  // The notices for the handhelds; any thread.
  PadMessages& FPadMessages() { return pad_messages_; }

 private:
  // Steps of ProcessRequest that use the registry or the table.
  void NameTerminal(PdaRequest& request) QV_REQUIRES(request_lock_);
  pugi::xml_node Dispatch(PdaRequest& request, pugi::xml_node request_data)
      QV_REQUIRES(request_lock_);

  const CommandEntry* FindCommand(std::string_view name) const;
  const CommandEntry* FindGateCode(std::string_view code) const;
  bool IsLocal(const CommandEntry& entry) const;

  // Waits while a request of the same device runs outside the lock.
  void AwaitDeviceTurn(const PdaRequest& request) QV_REQUIRES(request_lock_);

  platform::core::Mutex& request_lock_;
  gateway::data::TMobileMgr& devices_ QV_GUARDED_BY(request_lock_);
  // The devices (uid, or "@" and the address without one) whose request runs
  // outside the lock, and the wake-up of their next requests.
  std::set<std::string> busy_devices_ QV_GUARDED_BY(request_lock_);
  std::size_t awaiting_turn_ QV_GUARDED_BY(request_lock_) = 0;
  platform::core::CondVar device_turn_;
  const std::span<const CommandEntry> table_;
  const PdaClientSettings settings_;
  LoginGuard login_guard_ QV_GUARDED_BY(request_lock_);
  bool login_guard_restored_ QV_GUARDED_BY(request_lock_) = false;
  PadMessages pad_messages_;
};

}  // namespace gateway::protocol
