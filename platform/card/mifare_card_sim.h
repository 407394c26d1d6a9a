// A Mifare card in memory and a simulated RF reader with the card in its
// field, with failures to inject (writes or verifications that fail, the
// card taken away as a write begins). For tests and the screens tool. Every
// member may be used from any thread (the reader from the operation's, the
// test from its own).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/card/rf_reader.h"

namespace platform::card {

struct MifareCard {
  std::uint32_t serial = 0;
  // The key of each sector, as hexadecimal digits (upper or lower case).
  std::array<std::string, 16> sector_keys;
  std::array<std::array<std::uint8_t, 16>, 64> blocks{};

  // Puts `bytes` into `block`, cut or padded with blanks to 16 bytes.
  void SetBlock(int block, std::string_view bytes);
  // Puts 32 hexadecimal digits into `block`.
  void SetBlockHex(int block, std::string_view hex);
  std::string BlockHex(int block) const;
};

class SimulatedRfReader final : public RfReader {
 public:
  // A reader that answers on serial port `port` (1 = COM1).
  explicit SimulatedRfReader(int port) : port_(port) {}

  // Puts `card` into the field (unselected); replaces any card there.
  void PlaceCard(MifareCard card);
  // Takes the card out of the field.
  void RemoveCard();
  // The card in the field (or the last one taken away).
  MifareCard card() const;

  // The next `count` writes fail without writing.
  void FailWrites(int count);
  // The next `count` verifications fail (the writes still land).
  void FailChecks(int count);
  // The card leaves the field as the next write begins, unwritten.
  void RemoveCardOnNextWrite();

  int open_calls() const;
  int write_calls() const;
  std::vector<int> beeps() const;

  bool Open(int port, int baud) override;
  bool is_open() const override;
  void Close() override;
  void Halt() override;
  void ResetField(int msec) override;
  bool Request(int mode) override;
  std::optional<std::uint32_t> SelectCard(int mode) override;
  bool LoadKey(int mode, int sector, const std::string& key_hex) override;
  bool Authenticate(int mode, int sector) override;
  std::optional<std::string> ReadBlock(int block) override;
  std::optional<std::string> ReadBlockHex(int block) override;
  bool WriteBlockHex(int block, const std::string& hex) override;
  bool CheckBlockHex(std::uint32_t serial, int mode, int block,
                     const std::string& hex) override;
  void Beep(int length) override;

 private:
  bool Readable(int block) const;  // with mutex_ held

  const int port_;
  mutable std::mutex mutex_;
  bool open_ = false;
  bool in_field_ = false;
  bool selected_ = false;
  int authenticated_sector_ = -1;
  std::array<std::string, 16> loaded_keys_;
  MifareCard card_;
  int fail_writes_ = 0;
  int fail_checks_ = 0;
  bool remove_on_write_ = false;
  int open_calls_ = 0;
  int write_calls_ = 0;
  std::vector<int> beeps_;
};

}  // namespace platform::card
