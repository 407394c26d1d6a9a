// TCardReadOpt: one operation of the RF (Mifare) card reader on its own
// thread — read the member card's blocks, or debit by rewriting its balance
// block. The thread hands over whole blocks; what their characters mean is
// the caller's, which also judges each block read (check_block). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/card/card_operation.h"
#include "platform/card/rf_reader.h"

namespace platform::card {

enum class RfCardMode : int { kRead = 20, kDebit = 21 };

// The blocks a read takes, by sector (the fourth block of each holds its
// keys). Blocks 16-18 are read as hexadecimal digits, the rest as bytes.
inline constexpr int kRfSectorsRead = 5;
inline constexpr int kRfBalanceBlock = 18;
inline constexpr int kRfBalanceSector = 4;

// How often a debit writes and verifies its block before it gives up.
inline constexpr int kRfWriteAttempts = 5;

struct RfCardJob {
  int mode = static_cast<int>(RfCardMode::kRead);  // 20, 21 or any other
  int port = 1;                                    // 1 = COM1
  // The Mifare key of sectors 0-4, as hexadecimal digits.
  std::array<std::string, kRfSectorsRead> sector_keys;
  // Read: called with each block as read; a status text ends the read there
  // without success (a card of another shop, a balance that is no amount).
  std::function<std::optional<std::string>(int block, std::string_view data)>
      check_block;
  // Debit: the card of the read (its serial), the balance block as read, and
  // the block to write. With accept_written a card already holding
  // new_balance_hex counts as debited (an earlier attempt whose end was not
  // seen), so the money is never taken twice.
  std::uint32_t card_serial = 0;
  std::string balance_hex;
  std::string new_balance_hex;
  bool accept_written = false;
};

struct RfCardOutcome {
  std::uint32_t serial = 0;
  // Read: blocks 1, 2, 4-6, 8-10, 12-14 (16 bytes) and 16-18 (32 hex digits).
  std::map<int, std::string> blocks;
  // Debit: the balance on the card when the thread ended.
  BalanceStands balance = BalanceStands::kOld;
};

class TCardReadOpt {
 public:
  // Prepares the operation; the thread starts with Resume. `reader` must
  // outlive this object.
  TCardReadOpt(RfReader& reader, RfCardJob job, CardTiming timing = {});

  void Resume();
  // A read stops at its next step; a debit's write is never cut short.
  void Cancel() { operation_.status().Cancel(); }
  void Wait() { operation_.Wait(); }

  bool finished() const { return operation_.finished(); }
  bool success() const { return operation_.success(); }
  std::string status_text() const { return operation_.status().text(); }
  bool TakeStatusChanged() { return operation_.status().TakeChanged(); }
  // The blocks and the balance state; complete once finished().
  RfCardOutcome outcome() const;

 private:
  bool Execute(CardStatus& status);
  bool Connect(CardStatus& status);
  bool ReadCard(CardStatus& status);
  bool DebitCard(CardStatus& status);
  BalanceStands ReadBack();
  void Store(int block, std::string data);

  RfReader& reader_;
  const RfCardJob job_;
  mutable std::mutex mutex_;
  RfCardOutcome outcome_;    // guarded by mutex_
  CardOperation operation_;  // last: its thread ends before the rest goes
};

}  // namespace platform::card
