// The resumable code-payment record: section [CODEPAY] of the settings file,
// one entry per customer code. A charge that leaves writes kUnconfirmed and
// the merchant order number first; the answer turns it into the channel's
// order id (the guest still confirming), kPaid, the order id and when it was
// paid, kPaying (the charge failed: the code is not charged again until the
// next start), or no entry. Entries whose outcome is not known, and payments
// of the last kPaidEntryLife, outlive a restart, so that no code is charged
// twice. An entry written during a charge ends in the bill it is for
// ("|<fen>|<desk>"), so that only a try for that bill resumes it. Every access
// reloads the file under its settings file lock, so connection threads and
// the settings dialog may share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gateway::pay {

inline constexpr char kPaying[] = "paying";
// A charge that left without an answer to trust (none came, it could not be
// read, or it did not verify; or the gateway stopped while it was out): this
// prefix and the merchant order number, which the next try of the code looks
// up on the platform, or names for the cashier to check, instead of charging
// again.
inline constexpr std::string_view kUnconfirmed = "sent:";
// A confirmed payment: this prefix, the channel's order id, a blank and the
// local time it was paid ("paid:P77 20260305140709"; earlier builds wrote no
// time). A next try of the code (the handheld never got the answer) asks for
// that order again.
inline constexpr std::string_view kPaid = "paid:";
// How long a paid entry is kept, over restarts too: a waiter's retry of a
// code whose answer was lost (a dropped line, a gateway that died before
// its reply, a server down for a while) comes well within it, and the
// section holds no more than half a day's payments.
inline constexpr std::chrono::hours kPaidEntryLife{12};

// The channel's order id that `entry` names (a confirmed or a waiting
// payment); empty for no entry, kPaying and kUnconfirmed ones.
std::string EntryOrderId(std::string_view entry);

// The bill a charge of a code is for: the handheld's desk and the amount.
struct CodePayBill {
  std::string desk;
  std::int32_t fen = 0;
  bool operator==(const CodePayBill&) const = default;
};

// An entry as read: its value, and the bill it was written for (none for an
// entry written outside a charge, by hand or by an earlier build).
struct BilledEntry {
  std::string value;
  std::optional<CodePayBill> bill;
};

class CodePayRecord {
 public:
  explicit CodePayRecord(std::filesystem::path ini_file);

  // The entries written from now on name `bill` (the charge being made).
  void ChargeFor(CodePayBill bill);
  // Whether `entry` was written for a bill other than ChargeFor's: a try of
  // its code for this bill is no retry of that charge.
  bool ForAnotherBill(const BilledEntry& entry) const;

  // The entry of `code` and its bill; an empty value when there is none.
  // Throws platform::core::IoError when the file cannot be read.
  BilledEntry ReadEntry(std::string_view code) const;
  // The value of the entry of `code`; empty when there is none. Throws as
  // ReadEntry.
  std::string Read(std::string_view code) const;
  // Sets the entry of `code` (a checked payment code) with the bill of
  // ChargeFor; an empty `value` removes it. Throws as IniFile::WriteString.
  void Write(std::string_view code, std::string_view value);
  // Records `order_id` as the confirmed payment of `code`, paid at `paid_at`;
  // the paid entries older than kPaidEntryLife then go. Throws as Write.
  void WritePaid(std::string_view code, std::string_view order_id,
                 std::chrono::system_clock::time_point paid_at);
  // Removes the entry of `code` (a charge that never left).
  void Erase(std::string_view code);
  // Removes the entries that name the order `pay_id` (waiting or paid), and
  // only those.
  void EraseHolding(std::string_view pay_id);
  // Done at every gateway start (`now`): removes the failed entries and the
  // payments older than kPaidEntryLife (or dated more than that ahead: a
  // clock set back), keeping the entries of charges whose outcome is not
  // known and the recent payments. A paid entry without its time (an
  // earlier build's) is dated `now`, so it stays for one life more.
  void EraseResolved(std::chrono::system_clock::time_point now);
  // Removes the whole section.
  void EraseAll();

 private:
  std::string WithBill(std::string_view value) const;

  std::filesystem::path ini_file_;
  std::optional<CodePayBill> bill_;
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
