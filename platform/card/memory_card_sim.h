// A 256-byte memory card with a 3-byte security code (PSC) that guards its
// writes, and a simulated contact IC reader holding it, with failures to
// inject. For tests and the screens tool. Every member may be used from any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/card/ic_reader.h"

namespace platform::card {

struct MemoryCard {
  std::array<std::uint8_t, 256> memory{};
  std::array<std::uint8_t, 3> psc{};

  // Puts `text` at `offset`, cut or padded with blanks to `length` bytes.
  void SetText(int offset, int length, std::string_view text);
  // The `length` bytes at `offset`.
  std::string Text(int offset, int length) const;
};

// Status words of the simulated reader for refused calls.
inline constexpr int kIcSimNoAccess = 0x6982;  // no key, or the PSC not shown
inline constexpr int kIcSimFailed = 0x6581;    // memory failure

class SimulatedIcReader final : public IcReader {
 public:
  // A reader on `port_name` ("COM1") that takes the reader key `key`.
  SimulatedIcReader(std::string port_name, std::string key)
      : port_name_(std::move(port_name)), key_(std::move(key)) {}

  // Puts `card` into the slot, the wrong way round when `wrong_way`.
  void InsertCard(MemoryCard card, bool wrong_way = false);
  void RemoveCard();
  MemoryCard card() const;
  // The next `count` writes fail without writing.
  void FailWrites(int count);
  int write_calls() const;

  bool Open(const std::string& port_name) override;
  bool is_open() const override;
  void Close() override;
  int Present() override;
  int Reset() override;
  int SendKey(const std::string& key) override;
  int ReadBin(int offset, int length, std::string& bytes) override;
  int WriteBin(int offset, const std::string& bytes) override;
  int Verify(const std::array<std::uint8_t, 3>& psc) override;

 private:
  const std::string port_name_;
  const std::string key_;
  mutable std::mutex mutex_;
  bool open_ = false;
  bool inserted_ = false;
  bool wrong_way_ = false;
  bool key_sent_ = false;
  bool verified_ = false;
  MemoryCard card_;
  int fail_writes_ = 0;
  int write_calls_ = 0;
};

}  // namespace platform::card
