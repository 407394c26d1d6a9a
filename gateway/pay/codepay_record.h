// The resumable code-payment record: section [CODEPAY] of the settings file,
// one entry per customer code. A charge that leaves writes kUnconfirmed and
// the merchant order number first; the answer turns it into the channel's
// order id (the guest still confirming), kPaid and the order id, kPaying (the
// charge failed: the code is not charged again until the next start), or no
// entry. Entries whose outcome is not known outlive a restart, so that no
// code is charged twice. Every access reloads the file under its settings
// file lock, so connection threads and the settings dialog may share it.
#pragma once

#include <filesystem>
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
// A confirmed payment: this prefix and the channel's order id. A next try of
// the code (the handheld never got the answer) asks for that order again.
inline constexpr std::string_view kPaid = "paid:";

// The channel's order id that `entry` names (a confirmed or a waiting
// payment); empty for no entry, kPaying and kUnconfirmed ones.
std::string EntryOrderId(std::string_view entry);

class CodePayRecord {
 public:
  explicit CodePayRecord(std::filesystem::path ini_file);

  // The entry of `code`; empty when there is none. Throws
  // platform::core::IoError when the file cannot be read.
  std::string Read(std::string_view code) const;
  // Sets the entry of `code` (a checked payment code); an empty `value`
  // removes it. Throws as IniFile::WriteString.
  void Write(std::string_view code, std::string_view value);
  // Removes the entry of `code` (a charge that never left).
  void Erase(std::string_view code);
  // Removes the entries that name the order `pay_id` (waiting or paid), and
  // only those.
  void EraseHolding(std::string_view pay_id);
  // Removes the entries whose outcome is known (paid, failed), keeping those
  // of charges whose outcome is not (done at every gateway start).
  void EraseResolved();
  // Removes the whole section.
  void EraseAll();

 private:
  std::filesystem::path ini_file_;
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
