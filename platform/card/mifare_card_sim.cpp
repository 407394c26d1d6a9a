/*
 * Models a Mifare card as 64 blocks of 16 bytes with a hex key per sector, and simulates an RF
 * reader that guards it with a state machine under one mutex. Open must name the configured port,
 * and PlaceCard puts the card in the field. SelectCard marks it selected and clears any
 * authentication. LoadKey stores a key per sector, and Authenticate accepts a sector only when
 * that key matches the card's. Reads, writes and checks then work only on blocks of the
 * authenticated sector. Halt, ResetField, Close, RemoveCard and PlaceCard drop selection and
 * authentication, while the injected-failure counters are used up only by calls that pass every
 * check.
 */
#include "platform/card/mifare_card_sim.h"

#include <utility>

#include "platform/text/ascii_case.h"

namespace platform::card {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of one hex digit in either case, or -1 for anything else: 'b' is upper-cased to 'B' and
// gives 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = text::ToUpperAscii(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only exactly 32 valid hex digits count as one block.
bool IsBlockHex(std::string_view hex) {
  if (hex.size() != 32) return false;
  for (const char c : hex) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

bool ValidBlock(int block) { return block >= 0 && block < 64; }

}  // namespace

// Copies at most 16 bytes and pads a shorter string with blanks. blocks.at throws for a block
// outside 0 to 63.
void MifareCard::SetBlock(int block, std::string_view bytes) {
  for (std::size_t i = 0; i < 16; ++i) {
    blocks.at(block)[i] =
        static_cast<std::uint8_t>(i < bytes.size() ? bytes[i] : ' ');
  }
}

// Each byte comes from two digits, high digit first, so "AB..." gives 0xAB in byte 0. The loop
// stops after 16 bytes or at the first incomplete pair, and later bytes keep their old values.
void MifareCard::SetBlockHex(int block, std::string_view hex) {
  for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
    blocks.at(block)[i] = static_cast<std::uint8_t>(HexValue(hex[2 * i]) * 16 +
                                                    HexValue(hex[2 * i + 1]));
  }
}

// Always upper case: byte 0xAB gives "AB" from its high and low four bits.
std::string MifareCard::BlockHex(int block) const {
  std::string hex;
  for (const std::uint8_t byte : blocks.at(block)) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 15];
  }
  return hex;
}

void SimulatedRfReader::PlaceCard(MifareCard card) {
  std::lock_guard<std::mutex> lock(mutex_);
  card_ = std::move(card);
  in_field_ = true;
  selected_ = false;
  authenticated_sector_ = -1;
}

void SimulatedRfReader::RemoveCard() {
  std::lock_guard<std::mutex> lock(mutex_);
  in_field_ = false;
  selected_ = false;
  authenticated_sector_ = -1;
}

MifareCard SimulatedRfReader::card() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return card_;
}

void SimulatedRfReader::FailWrites(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_writes_ = count;
}

void SimulatedRfReader::FailChecks(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_checks_ = count;
}

void SimulatedRfReader::RemoveCardOnNextWrite() {
  std::lock_guard<std::mutex> lock(mutex_);
  remove_on_write_ = true;
}

int SimulatedRfReader::open_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_calls_;
}

int SimulatedRfReader::write_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_calls_;
}

std::vector<int> SimulatedRfReader::beeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return beeps_;
}

bool SimulatedRfReader::Open(int port, int /*baud*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++open_calls_;
  open_ = port == port_;
  return open_;
}

bool SimulatedRfReader::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void SimulatedRfReader::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  selected_ = false;
  authenticated_sector_ = -1;
}

void SimulatedRfReader::Halt() {
  std::lock_guard<std::mutex> lock(mutex_);
  selected_ = false;
  authenticated_sector_ = -1;
}

// Only drops selection and authentication, as Halt does, and takes its lock through Halt; msec is
// not used.
void SimulatedRfReader::ResetField(int /*msec*/) { Halt(); }

bool SimulatedRfReader::Request(int /*mode*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ && in_field_;
}

std::optional<std::uint32_t> SimulatedRfReader::SelectCard(int /*mode*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !in_field_) return std::nullopt;
  // A fresh selection clears any earlier authentication, so Authenticate must follow every
  // SelectCard.
  selected_ = true;
  authenticated_sector_ = -1;
  return card_.serial;
}

bool SimulatedRfReader::LoadKey(int /*mode*/, int sector,
                                const std::string& key_hex) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refuses a sector outside 0 to 15 or an empty key. Loading a key needs no card in the field.
  if (!open_ || sector < 0 || sector >= 16 || key_hex.empty()) return false;
  loaded_keys_[sector] = key_hex;
  return true;
}

bool SimulatedRfReader::Authenticate(int /*mode*/, int sector) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !in_field_ || !selected_ || sector < 0 || sector >= 16) {
    return false;
  }
  // Keys compare as text without regard to letter case, so "ffffffffffff" matches "FFFFFFFFFFFF".
  if (!text::EqualsIgnoringAsciiCase(loaded_keys_[sector],
                                     card_.sector_keys[sector])) {
    return false;
  }
  authenticated_sector_ = sector;
  return true;
}

// A block is usable only when its own sector is authenticated: block 18 is in sector 18 / 4 = 4.
// The fourth block of each sector (3, 7, ..., 63) is always refused. Selection needs no check
// here, because every path that clears selected_ also resets authenticated_sector_ to -1.
bool SimulatedRfReader::Readable(int block) const {
  return open_ && in_field_ && ValidBlock(block) &&
         authenticated_sector_ == block / 4 && block % 4 != 3;
}

std::optional<std::string> SimulatedRfReader::ReadBlock(int block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Readable(block)) return std::nullopt;
  const auto& bytes = card_.blocks[block];
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> SimulatedRfReader::ReadBlockHex(int block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Readable(block)) return std::nullopt;
  return card_.BlockHex(block);
}

bool SimulatedRfReader::WriteBlockHex(int block, const std::string& hex) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++write_calls_;
  // The injected removal happens before the checks, so this write then fails in Readable and
  // leaves the card unwritten. std::exchange clears the flag, so it fires only once.
  if (std::exchange(remove_on_write_, false)) {
    in_field_ = false;
    selected_ = false;
    authenticated_sector_ = -1;
  }
  if (!Readable(block) || !IsBlockHex(hex)) return false;
  // Only a write that passed the checks uses up an injected failure.
  if (fail_writes_ > 0) {
    --fail_writes_;
    return false;
  }
  card_.SetBlockHex(block, hex);
  return true;
}

bool SimulatedRfReader::CheckBlockHex(std::uint32_t serial, int /*mode*/,
                                      int block, const std::string& hex) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The serial must also match the card in the field.
  if (!Readable(block) || serial != card_.serial) return false;
  if (fail_checks_ > 0) {
    --fail_checks_;
    return false;
  }
  // BlockHex is upper case, so the case of hex does not matter.
  return text::EqualsIgnoringAsciiCase(card_.BlockHex(block), hex);
}

void SimulatedRfReader::Beep(int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded for tests through beeps(), whether or not the reader is open.
  beeps_.push_back(length);
}

}  // namespace platform::card
