/*
 * Runs one IC memory card operation on the thread that operation_ starts. Execute opens the port,
 * checks the card and dispatches on job_.mode to ReadCard or DebitCard; the answer becomes the
 * success flag. Field access goes through ReadCardText and WriteCardText, which send the reader
 * key before each access. Results land in outcome_ under mutex_, so outcome() can copy them from
 * another thread.
 */
#include "platform/card/ic_card_opt.h"

#include <cstdint>
#include <utility>

#include "platform/text/trim.h"

namespace platform::card {
namespace {

constexpr int kConnectAttempts = 6;
constexpr char kConnecting[] = "正在连接设备.";
constexpr char kReading[] = "正在读卡";
constexpr char kReadFailed[] = "读卡错误,重新读取!";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 3 bytes of a 6-digit hexadecimal security code; nullopt for any other.
std::optional<std::array<std::uint8_t, 3>> PscBytes(std::string_view hex) {
  // Each pair of digits gives one byte, high digit first; e.g. "A1B2C3" gives 0xA1, 0xB2, 0xC3,
  // and any non-hex digit gives nullopt.
  if (hex.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

TICCardOpt::TICCardOpt(IcReader& reader, IcCardJob job, CardTiming timing)
    : reader_(reader), job_(std::move(job)), operation_(timing) {}

void TICCardOpt::Resume() {
  operation_.Start([this](CardStatus& status) { return Execute(status); });
}

IcCardOutcome TICCardOpt::outcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

void TICCardOpt::SetBalance(BalanceStands balance) {
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_.balance = balance;
}

int TICCardOpt::ReadCardText(IcReader& reader, const std::string& key,
                             const IcField& field, std::string& text) {
  reader.SendKey(key);
  std::string bytes;
  const int answer = reader.ReadBin(field.offset, field.length, bytes);
  if (answer == kIcStatusOk) {
    // Keeps at most field.length bytes, then cuts at the first byte 0; e.g. "138" followed by a 0
    // in the 20-byte phone field yields "138" before trimming.
    bytes.resize(std::min<std::size_t>(bytes.size(),
                                       static_cast<std::size_t>(field.length)));
    if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos) {
      bytes.resize(zero);
    }
    text = std::string(text::TrimSpaces(bytes));
  }
  return answer;
}

int TICCardOpt::WriteCardText(IcReader& reader, const std::string& key,
                              const IcField& field, const std::string& text) {
  const auto length = static_cast<std::size_t>(field.length);
  // 0 is never kIcStatusOk, so callers treat the refused text as a failed write; nothing is sent
  // to the reader.
  if (text.size() > length) return 0;
  reader.SendKey(key);
  // E.g. "12.5" in the 10-byte balance field is written as six blanks then "12.5", which
  // ReadCardText trims back to "12.5".
  return reader.WriteBin(field.offset,
                         std::string(length - text.size(), ' ') + text);
}

bool TICCardOpt::Execute(CardStatus& status) {
  // Closes a reader left open before opening it afresh, and it is closed again at the end on every
  // path.
  if (reader_.is_open()) reader_.Close();
  bool ok = false;
  status.Set(kConnecting);
  bool open = false;
  // Makes up to kConnectAttempts Open calls and stops at the first success; each attempt adds a
  // dot to the connecting text.
  for (int attempt = 1; attempt <= kConnectAttempts && !open; ++attempt) {
    open = reader_.Open(job_.port_name);
    status.Set(kConnecting +
               std::string(static_cast<std::size_t>(attempt), '.'));
  }
  if (!open) {
    status.Set("打开端口失败，请检查设备及端口设置！");
  } else if (const int present = reader_.Present();
             present == kIcCardWrongWay) {
    status.Set("芯片的位置或方向不对,请插入重读.");
  } else if (present == kIcNoCard) {
    status.Set("请插入卡,重新读取!");
  } else if (job_.mode == static_cast<int>(IcCardMode::kRead)) {
    ok = ReadCard(status);
  } else if (job_.mode == static_cast<int>(IcCardMode::kDebit)) {
    ok = DebitCard(status);
  } else {
    ok = true;
  }
  if (ok) status.Set("操作成功.");
  if (reader_.is_open()) reader_.Close();
  return ok;
}

bool TICCardOpt::ReadCard(CardStatus& status) {
  for (const IcField& field : kIcReadOrder) {
    // Cancel is checked only before each field, so a field already begun is finished.
    if (status.cancelled()) return false;
    status.Progress(kReading);
    std::string text;
    if (ReadCardText(reader_, job_.reader_key, field, text) != kIcStatusOk) {
      status.Set(kReadFailed);
      return false;
    }
    if (job_.check_field) {
      if (std::optional<std::string> refusal = job_.check_field(field, text)) {
        status.Set(std::move(*refusal));
        return false;
      }
    }
    // Stored only after check_field accepts it, so a refused first field leaves fields empty; the
    // offsets are distinct, so each of the 11 fields gets its own entry.
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.fields[field.offset] = std::move(text);
  }
  return true;
}

bool TICCardOpt::DebitCard(CardStatus& status) {
  const std::string& key = job_.reader_key;
  status.Progress(kReading);
  std::string card_no;
  if (ReadCardText(reader_, key, kIcCardNo, card_no) != kIcStatusOk) {
    status.Set(kReadFailed);
    return false;
  }
  if (card_no != job_.card_no) {
    status.Set("请插入卡 " + job_.card_no + " !");
    return false;
  }
  status.Progress(kReading);
  std::string balance;
  if (ReadCardText(reader_, key, kIcBalance, balance) != kIcStatusOk) {
    status.Set(kReadFailed);
    return false;
  }
  if (balance != job_.balance) {
    // A card already holding new_balance, with accept_written set, is taken as debited, so a retry
    // does not write a second time.
    if (job_.accept_written && balance == job_.new_balance) {
      SetBalance(BalanceStands::kNew);
      return true;
    }
    status.Set("卡 " + job_.card_no + " 金额发生改变,请重新读取!");
    return false;
  }
  std::string psc_text;
  if (ReadCardText(reader_, key, kIcPsc, psc_text) != kIcStatusOk) {
    status.Set(kReadFailed);
    return false;
  }
  reader_.Reset();
  // A security-code text that is not six hex digits fails the same way as a refused Verify.
  const std::optional<std::array<std::uint8_t, 3>> psc = PscBytes(psc_text);
  if (!psc || reader_.Verify(*psc) != kIcStatusOk) {
    status.Set("密码验证失败!");
    return false;
  }
  status.Progress("正在写卡");
  // Checked before any write, so an overlong new balance leaves the card and the outcome's default
  // kOld untouched.
  if (job_.new_balance.size() > static_cast<std::size_t>(kIcBalance.length)) {
    status.Set("写卡错误,重新操作!");
    return false;
  }
  for (int attempt = 0; attempt < kIcWriteAttempts; ++attempt) {
    if (WriteCardText(reader_, key, kIcBalance, job_.new_balance) ==
        kIcStatusOk) {
      SetBalance(BalanceStands::kNew);
      return true;
    }
  }
  // Which balance stands after the failed writes: a write that landed but
  // was not confirmed must not be taken for none.
  std::string held;
  BalanceStands stands = BalanceStands::kUnknown;
  // E.g. with balance "100.5" and new_balance "12.5", reading "12.5" back gives kNew and success,
  // and "100.5" gives kOld; a failed read or any other text leaves kUnknown.
  if (ReadCardText(reader_, key, kIcBalance, held) == kIcStatusOk) {
    if (held == job_.new_balance) stands = BalanceStands::kNew;
    if (held == job_.balance) stands = BalanceStands::kOld;
  }
  SetBalance(stands);
  if (stands == BalanceStands::kNew) return true;
  status.Set(stands == BalanceStands::kOld ? "写卡错误,重新操作!"
                                           : "写卡未确认,请插入卡后重新确定.");
  return false;
}

}  // namespace platform::card
