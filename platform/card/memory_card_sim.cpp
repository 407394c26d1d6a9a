/*
 * Backs the simulated IC reader with a 256-byte card image and a set of state flags, and each call
 * takes the mutex before it reads or changes them. A caller opens on the configured port name and
 * sends the configured reader key. It must then pass Verify with the card's PSC before WriteBin
 * changes memory. Reads need only the open port, a card inserted the right way and the key.
 * InsertCard, RemoveCard, Reset and Close each drop the PSC verification, and Close also drops the
 * key.
 */
#include "platform/card/memory_card_sim.h"

#include <utility>

namespace platform::card {
namespace {

constexpr int kAnswerToReset = 0x9000;
constexpr int kPresent = 0x9000;

// True when offset and the length bytes after it lie inside the 256-byte memory: offset 250 with
// length 6 ends at 256 and passes, while length 7 fails. A negative offset fails before the cast.
bool InCard(int offset, std::size_t length) {
  return offset >= 0 && static_cast<std::size_t>(offset) + length <= 256;
}

}  // namespace

// Positions past the end of text become blanks. memory.at throws out_of_range when offset + i
// leaves the 256 bytes, instead of writing outside them.
void MemoryCard::SetText(int offset, int length, std::string_view text) {
  for (int i = 0; i < length; ++i) {
    memory.at(static_cast<std::size_t>(offset + i)) = static_cast<std::uint8_t>(
        static_cast<std::size_t>(i) < text.size() ? text[i] : ' ');
  }
}

std::string MemoryCard::Text(int offset, int length) const {
  return std::string(memory.begin() + offset, memory.begin() + offset + length);
}

void SimulatedIcReader::InsertCard(MemoryCard card, bool wrong_way) {
  std::lock_guard<std::mutex> lock(mutex_);
  card_ = std::move(card);
  inserted_ = true;
  wrong_way_ = wrong_way;
  // A newly inserted card starts unverified, so its PSC must be shown again before any write.
  verified_ = false;
}

void SimulatedIcReader::RemoveCard() {
  std::lock_guard<std::mutex> lock(mutex_);
  inserted_ = false;
  verified_ = false;
}

MemoryCard SimulatedIcReader::card() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return card_;
}

void SimulatedIcReader::FailWrites(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_writes_ = count;
}

int SimulatedIcReader::write_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_calls_;
}

bool SimulatedIcReader::Open(const std::string& port_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = port_name == port_name_;
  return open_;
}

bool SimulatedIcReader::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void SimulatedIcReader::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  key_sent_ = false;
  verified_ = false;
}

int SimulatedIcReader::Present() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inserted_) return kIcNoCard;
  return wrong_way_ ? kIcCardWrongWay : kPresent;
}

int SimulatedIcReader::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  verified_ = false;
  // Reset clears the PSC verification even when it reports no card.
  return inserted_ && !wrong_way_ ? kAnswerToReset : kIcNoCard;
}

int SimulatedIcReader::SendKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_sent_ = open_ && key == key_;
  return key_sent_ ? kIcStatusOk : kIcSimNoAccess;
}

int SimulatedIcReader::ReadBin(int offset, int length, std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !inserted_ || wrong_way_) return kIcNoCard;
  if (!key_sent_) return kIcSimNoAccess;
  if (length < 0 || !InCard(offset, static_cast<std::size_t>(length))) {
    return kIcSimFailed;
  }
  bytes = card_.Text(offset, length);
  return kIcStatusOk;
}

int SimulatedIcReader::WriteBin(int offset, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before any check, so refused writes are included in write_calls().
  ++write_calls_;
  if (!open_ || !inserted_ || wrong_way_) return kIcNoCard;
  if (!key_sent_ || !verified_) return kIcSimNoAccess;
  if (!InCard(offset, bytes.size())) return kIcSimFailed;
  // An injected failure is used up only by a write that passed every check above, and it leaves
  // memory unchanged.
  if (fail_writes_ > 0) {
    --fail_writes_;
    return kIcSimFailed;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    card_.memory[static_cast<std::size_t>(offset) + i] =
        static_cast<std::uint8_t>(bytes[i]);
  }
  return kIcStatusOk;
}

int SimulatedIcReader::Verify(const std::array<std::uint8_t, 3>& psc) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !inserted_ || wrong_way_) return kIcNoCard;
  verified_ = psc == card_.psc;
  return verified_ ? kIcStatusOk : kIcSimNoAccess;
}

}  // namespace platform::card
