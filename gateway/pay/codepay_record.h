// The resumable code-payment record: section [CODEPAY] of the settings file,
// one entry per customer code. A charge that leaves writes kUnconfirmed and
// the merchant order number first; the answer turns it into the channel's
// order id and the time the guest began to confirm (the guest still
// confirming), kPaid, the order id and when it was paid, kPaying (the charge
// failed: the code is not charged again until the next start), or no entry.
// Entries whose outcome is not known, payments of the last kPaidEntryLife
// and waiting payments outlive a restart, so that no code is charged twice.
// An entry written during a charge ends in the bill it is for
// ("|<fen>|<desk>|<bill>|<wallet>"), so that only a try for that bill
// resumes it. Every access reloads the file under its settings file guard,
// so connection threads, the settings dialog and `ZQ --resolve-code` may
// share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gateway::pay {

inline constexpr char kPaying[] = "paying";
// A charge that left without an answer to trust (none came, it could not be
// read, or it did not verify; or the gateway stopped while it was out): this
// prefix, the merchant order number and, where the platform is asked by it
// and the time it was sent, a blank and that time. The next try of the code
// asks the platform by it, where the platform can be asked so, or names it
// for the cashier to check, instead of charging again.
inline constexpr std::string_view kUnconfirmed = "sent:";
// A confirmed payment: this prefix, the channel's order id, a blank and the
// local time it was paid ("paid:P77 20260305140709"; earlier builds wrote no
// time). A next try of the code (the handheld never got the answer) asks for
// that order again.
inline constexpr std::string_view kPaid = "paid:";
// How long a paid entry is kept, over restarts too: a waiter's retry of a
// code whose answer was lost (a dropped line, a gateway that died before
// its reply, a server down for a while) comes well within it, and the
// section holds no more than half a day's payments. An entry past it counts
// as none whenever it is read.
inline constexpr std::chrono::hours kPaidEntryLife{12};

using CodePayTime = std::chrono::system_clock::time_point;

// The value of a waiting payment: the channel's order id, a blank and the
// local time the guest began to confirm.
std::string WaitingEntry(std::string_view order_id, CodePayTime since);
// The value of a charge that left: kUnconfirmed and `number`, then a blank
// and `sent_at` ("yyyymmddhhmmss", the platform's own time text of the
// charge) when given.
std::string UnconfirmedEntry(std::string_view number,
                             std::string_view sent_at = "");

// The channel's order id that `entry` names (a confirmed or a waiting
// payment); empty for no entry, kPaying and kUnconfirmed ones.
std::string EntryOrderId(std::string_view entry);
// When the guest of a waiting entry began to confirm; nullopt for another
// entry, or one an earlier build wrote without the time.
std::optional<CodePayTime> WaitingSince(std::string_view entry);

// What a kUnconfirmed entry names: the merchant order number and the time
// text the charge was sent with (empty when the entry has none).
struct UnconfirmedCharge {
  std::string number;
  std::string sent_at;
};
// nullopt for an entry that is not kUnconfirmed.
std::optional<UnconfirmedCharge> ReadUnconfirmed(std::string_view entry);

// The bill a charge of a code is for, and the wallet it was charged to.
struct CodePayBill {
  std::string desk;
  std::int32_t fen = 0;
  // The handheld's reference of the bill; empty when it names none: the desk
  // then stands for it.
  std::string bill;
  std::string pay_type;  // "AliPay", "WeiXinPay"; empty when not known
  bool operator==(const CodePayBill&) const = default;
};

// An entry as read: its value, and the bill it was written for (none for an
// entry written outside a charge, by hand or by an earlier build).
struct BilledEntry {
  std::string value;
  std::optional<CodePayBill> bill;
};

// What `ResolveUnconfirmed` did.
enum class Resolution {
  kResolved,
  kNoEntry,         // the code has no entry
  kNotUnconfirmed,  // its entry's outcome is known
  kChanged,         // its entry is no longer the one expected
  kHeldElsewhere    // the order is another code's or a settlement's (HolderOf)
};

class CodePayRecord {
 public:
  explicit CodePayRecord(std::filesystem::path ini_file);

  // The entries written from now on name `bill` (the charge being made).
  void ChargeFor(CodePayBill bill);
  // Whether `entry` was written for a bill other than ChargeFor's (another
  // bill reference, or another amount): a try of its code for this bill is
  // no retry of that charge.
  bool ForAnotherBill(const BilledEntry& entry) const;

  // The entry of `code` and its bill; an empty value when there is none.
  // Throws platform::core::IoError when the file cannot be read.
  BilledEntry ReadEntry(std::string_view code) const;
  // As ReadEntry, at `now`: a payment past kPaidEntryLife (or dated as far
  // ahead) counts as none, and goes. Throws as ReadEntry.
  BilledEntry ReadCurrentEntry(std::string_view code, CodePayTime now);
  // The value of the entry of `code`; empty when there is none. Throws as
  // ReadEntry.
  std::string Read(std::string_view code) const;
  // Every entry, in file order. Throws as ReadEntry.
  std::vector<std::pair<std::string, BilledEntry>> ReadAll() const;
  // Notes the charge of `code` about to leave as UnconfirmedEntry(`number`,
  // `sent_at`), with the bill of ChargeFor. It must be written before the
  // charge leaves: throws as IniFile::WriteString, also with OnWriteFailure
  // set, and the charge may then not go.
  void WriteSent(std::string_view code, std::string_view number,
                 std::string_view sent_at = "");
  // Sets the entry of `code` (a checked payment code) with the bill of
  // ChargeFor; an empty `value` removes it. Throws as IniFile::WriteString
  // (see OnWriteFailure).
  void Write(std::string_view code, std::string_view value);
  // Records `order_id` as the confirmed payment of `code`, paid at `paid_at`;
  // the paid entries older than kPaidEntryLife then go. Throws as Write.
  void WritePaid(std::string_view code, std::string_view order_id,
                 CodePayTime paid_at);
  // Removes the entry of `code` (a charge that never left). Throws as Write.
  void Erase(std::string_view code);
  // Removes the entries that name the order `pay_id` (waiting or paid), and
  // only those. Throws as Write.
  void EraseHolding(std::string_view pay_id);
  // A booked settlement of `bill` used the payment `order_id` (at `now`):
  // the entries that name it go (EraseHolding), and the settlement's claim
  // on it is kept (codepay_use.h: kUsedClaimLife, and while a charge of
  // unknown outcome is kept, as long as it is), so that no charge of another
  // code is resolved as that payment. Throws as Write.
  void EndUsed(std::string_view order_id, std::string_view bill,
               CodePayTime now);
  // Who holds the platform's order `order_id` already, other than the code
  // `code`: another code's entry (paid, or waiting for its guest) or a
  // settlement's claim, in Chinese ("付款码 2812****9012 的记录 (台号 A002,
  // 12.50)", "账单 A0012 的结账"); nullopt when nothing does. Throws as
  // ReadEntry.
  std::optional<std::string> HolderOf(std::string_view order_id,
                                      std::string_view code) const;
  // From now on a file that cannot be written during Write, WritePaid, Erase
  // and EraseHolding goes to `failed` instead of throwing: what a charge's
  // answer says is not lost to it (the entry it leaves behind is at worst
  // one whose outcome the next try looks up). `failed` must outlive the
  // record.
  void OnWriteFailure(std::function<void(const std::exception&)> failed);
  // The cashier's word on a charge whose outcome is not known: paid as the
  // platform's order `order_id` (the entry becomes that payment, at `now`,
  // for its bill), or, without one, not paid (the entry goes, so that the
  // code may be charged again). Only a kUnconfirmed entry is resolved, in
  // one step under the guard; with `expected`, only while the entry is
  // still that one (its value and bill as ReadEntry gave them), so that
  // what a running gateway wrote meanwhile stands; never as an order that
  // HolderOf names. Throws as Write.
  Resolution ResolveUnconfirmed(
      std::string_view code, const std::optional<std::string>& order_id,
      CodePayTime now, const std::optional<BilledEntry>& expected = {});
  // Done at every gateway start (`now`): removes the failed entries and the
  // payments older than kPaidEntryLife (or dated more than that ahead: a
  // clock set back), keeping the entries of charges whose outcome is not
  // known, the waiting ones and the recent payments. A paid entry without
  // its time (an earlier build's) is dated `now`, so it stays for one life
  // more. The settlements' claims an earlier build kept in the section
  // [CODEPAYUSE] move into the claims file, which is compacted
  // (CompactUsedClaims; every claim is kept while a charge of unknown
  // outcome is).
  void EraseResolved(CodePayTime now);
  // Removes the whole section.
  void EraseAll();

 private:
  std::string WithBill(std::string_view value) const;

  // Runs `write`, handing a failure to write_failed_ when it is set.
  void Soft(const std::function<void()>& write);

  std::filesystem::path ini_file_;
  std::optional<CodePayBill> bill_;
  std::function<void(const std::exception&)> write_failed_;
};

// One code being charged by this process: while a claim on a code of a
// settings file lives, another claim on it fails, so two handhelds sending
// one code at the same moment are charged once. Any thread.
class CodePayClaim {
 public:
  CodePayClaim(const std::filesystem::path& ini_file, std::string_view code);
  ~CodePayClaim();
  CodePayClaim(const CodePayClaim&) = delete;
  CodePayClaim& operator=(const CodePayClaim&) = delete;

  // False when another thread was charging the code already.
  bool claimed() const { return claimed_; }

 private:
  const void* file_;
  std::string code_;
  bool claimed_ = false;
};

}  // namespace gateway::pay
