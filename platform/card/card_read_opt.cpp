/*
 * Runs one reader job on a CardOperation thread: Execute opens the port, reads the card sector by
 * sector or debits its balance block, then beeps and closes the reader. The serial, the blocks
 * read and the debit's balance state go into outcome_ under mutex_, so another thread can copy
 * them while the job runs. A debit checks the serial and the held balance before writing, and
 * retries write and verify a bounded number of times. When it gives up, it reads the block back to
 * learn which balance stands.
 */
#include "platform/card/card_read_opt.h"

#include <utility>
#include <vector>

#include "platform/text/ascii_case.h"

namespace platform::card {
namespace {

constexpr int kReaderMode = 1;
constexpr int kBaud = 9600;
constexpr int kConnectAttempts = 6;
constexpr int kBeepSuccess = 10;
constexpr int kBeepFailure = 15;

constexpr char kConnecting[] = "正在连接设备.";
constexpr char kReading[] = "正在读卡";

// The blocks of each sector that a read takes.
const std::vector<int>& SectorBlocks(int sector) {
  // Indexed by sector 0 to 4 with no range check; block 0 and each sector's fourth block (3, 7,
  // 11, 15, 19) are never taken.
  static const std::vector<int> blocks[kRfSectorsRead] = {
      {1, 2}, {4, 5, 6}, {8, 9, 10}, {12, 13, 14}, {16, 17, 18}};
  return blocks[sector];
}

bool IsHexBlock(int block) { return block >= 16; }

std::string Dots(int count) {
  return std::string(static_cast<std::size_t>(count), '.');
}

}  // namespace

TCardReadOpt::TCardReadOpt(RfReader& reader, RfCardJob job, CardTiming timing)
    : reader_(reader), job_(std::move(job)), operation_(timing) {}

void TCardReadOpt::Resume() {
  operation_.Start([this](CardStatus& status) { return Execute(status); });
}

RfCardOutcome TCardReadOpt::outcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

void TCardReadOpt::Store(int block, std::string data) {
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_.blocks[block] = std::move(data);
}

bool TCardReadOpt::Execute(CardStatus& status) {
  // A port left open from earlier is closed, so Connect starts with a fresh Open.
  if (reader_.is_open()) reader_.Close();
  bool ok = false;
  if (Connect(status)) {
    if (job_.mode == static_cast<int>(RfCardMode::kRead)) {
      ok = ReadCard(status);
    } else if (job_.mode == static_cast<int>(RfCardMode::kDebit)) {
      ok = DebitCard(status);
    } else {
      // Any other mode succeeds as soon as the port opens.
      ok = true;
    }
  }
  if (ok) {
    status.Set("操作成功.");
    if (reader_.is_open()) reader_.Beep(kBeepSuccess);
  } else if (!status.cancelled() && reader_.is_open()) {
    reader_.Beep(kBeepFailure);
  }
  if (reader_.is_open()) reader_.Close();
  return ok;
}

bool TCardReadOpt::Connect(CardStatus& status) {
  status.Set(kConnecting);
  // Up to six Opens back to back; the status gains a dot per attempt, so attempt 3 shows the
  // connecting text followed by three more dots.
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    const bool open = reader_.Open(job_.port, kBaud);
    status.Set(kConnecting + Dots(attempt));
    if (open) return true;
  }
  status.Set("打开端口失败，请检查设备及端口设置！");
  return false;
}

bool TCardReadOpt::ReadCard(CardStatus& status) {
  reader_.Halt();
  reader_.ResetField(60);
  // Polls until a card answers Request; only a cancel ends the wait without a card.
  while (!reader_.Request(kReaderMode)) {
    if (status.cancelled()) return false;
    status.Set("请将卡放于工作区.");
    if (status.cancelled()) return false;
  }
  std::uint32_t saved_serial = 0;
  for (int sector = 0; sector < kRfSectorsRead; ++sector) {
    if (status.cancelled()) return false;
    status.Set(kReading + Dots(sector + 1));
    // Each sector loads its own key and selects the card anew before authenticating.
    if (!reader_.LoadKey(kReaderMode, sector, job_.sector_keys[sector])) {
      status.Set("装载密码错误.");
      return false;
    }
    const std::optional<std::uint32_t> serial = reader_.SelectCard(kReaderMode);
    if (!serial) {
      status.Set("寻卡错误.");
      return false;
    }
    // Every sector after the first must come from the card the first came
    // from, or the blocks of two cards would be mixed.
    if (sector == 0) {
      saved_serial = *serial;
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_.serial = saved_serial;
    } else if (*serial != saved_serial) {
      status.Set("错误的卡.");
      return false;
    }
    if (!reader_.Authenticate(kReaderMode, sector)) {
      status.Set("密码验证错误.");
      return false;
    }
    for (const int block : SectorBlocks(sector)) {
      if (status.cancelled()) return false;
      const std::optional<std::string> data = IsHexBlock(block)
                                                  ? reader_.ReadBlockHex(block)
                                                  : reader_.ReadBlock(block);
      if (!data) {
        status.Set("读卡错误.");
        return false;
      }
      // A refusal ends the read before that block is stored, so outcome_.blocks holds only blocks
      // that check_block let through.
      if (job_.check_block) {
        if (std::optional<std::string> refusal =
                job_.check_block(block, *data)) {
          status.Set(std::move(*refusal));
          return false;
        }
      }
      Store(block, *data);
    }
  }
  return true;
}

bool TCardReadOpt::DebitCard(CardStatus& status) {
  // Shows five dots, as the read does for sector 4, the only sector touched here.
  status.Set(kReading + Dots(5));
  if (!reader_.LoadKey(kReaderMode, kRfBalanceSector,
                       job_.sector_keys[kRfBalanceSector])) {
    status.Set("装载密码错误.");
    return false;
  }
  const std::optional<std::uint32_t> serial = reader_.SelectCard(kReaderMode);
  if (!serial) {
    status.Set("寻卡错误.");
    return false;
  }
  // The card must be the one whose serial the earlier read reported.
  if (*serial != job_.card_serial) {
    status.Set("错误的卡.");
    return false;
  }
  if (!reader_.Authenticate(kReaderMode, kRfBalanceSector)) {
    status.Set("密码验证错误.");
    return false;
  }
  const std::optional<std::string> held = reader_.ReadBlockHex(kRfBalanceBlock);
  if (!held) {
    status.Set("读卡错误.");
    return false;
  }
  // The comparison ignores case, so a held "0A1B" equals a balance_hex of "0a1b".
  if (!text::EqualsIgnoringAsciiCase(*held, job_.balance_hex)) {
    if (job_.accept_written &&
        text::EqualsIgnoringAsciiCase(*held, job_.new_balance_hex)) {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_.balance = BalanceStands::kNew;
      return true;
    }
    status.Set("卡金额发生变化,请重新读卡.");
    return false;
  }
  // The cancel request is not looked at here: a write once begun is seen to
  // its end, and the attempts are bounded so a card taken away cannot keep
  // the thread.
  for (int attempt = 0; attempt < kRfWriteAttempts; ++attempt) {
    // A failed write or a failed verify each uses one of the kRfWriteAttempts (5) tries; after the
    // last one the loop falls through to ReadBack.
    if (!reader_.WriteBlockHex(kRfBalanceBlock, job_.new_balance_hex)) {
      status.Set("正在操作......");
      continue;
    }
    if (!reader_.CheckBlockHex(*serial, kReaderMode, kRfBalanceBlock,
                               job_.new_balance_hex)) {
      status.Set("操作验证......");
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.balance = BalanceStands::kNew;
    return true;
  }
  // The state is stored even on failure, so the caller can tell an untouched card (kOld) from one
  // in doubt (kUnknown).
  const BalanceStands stands = ReadBack();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.balance = stands;
  }
  switch (stands) {
    case BalanceStands::kNew:
      return true;
    case BalanceStands::kOld:
      status.Set("写卡失败,卡上余额未扣减,请重新操作.");
      return false;
    case BalanceStands::kUnknown:
      break;
  }
  // Only kUnknown reaches here.
  status.Set("写卡未确认,请将卡放回读卡区后重新确定.");
  return false;
}

// Reads the block on the still-selected card first; only if that fails and a card answers Request
// does it select, match the serial, load the key and authenticate for one more read.
BalanceStands TCardReadOpt::ReadBack() {
  std::optional<std::string> held = reader_.ReadBlockHex(kRfBalanceBlock);
  // An empty serial from SelectCard compares unequal to card_serial, so the second read is
  // skipped.
  if (!held && reader_.Request(kReaderMode)) {
    const std::optional<std::uint32_t> serial = reader_.SelectCard(kReaderMode);
    if (serial == job_.card_serial &&
        reader_.LoadKey(kReaderMode, kRfBalanceSector,
                        job_.sector_keys[kRfBalanceSector]) &&
        reader_.Authenticate(kReaderMode, kRfBalanceSector)) {
      held = reader_.ReadBlockHex(kRfBalanceBlock);
    }
  }
  if (!held) return BalanceStands::kUnknown;
  if (text::EqualsIgnoringAsciiCase(*held, job_.new_balance_hex)) {
    return BalanceStands::kNew;
  }
  if (text::EqualsIgnoringAsciiCase(*held, job_.balance_hex)) {
    return BalanceStands::kOld;
  }
  // A block holding neither balance is kUnknown too.
  return BalanceStands::kUnknown;
}

}  // namespace platform::card
