// The resumable code-payment record: section [CODEPAY] of the settings file,
// one entry per customer code, "paying" while the first charge is out, then
// the channel's order id, or kUnconfirmed and the merchant order number when
// the charge's outcome is not known. Every access reloads the file under its
// settings file lock, so connection threads and the settings dialog may share
// it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gateway::pay {

inline constexpr char kPaying[] = "paying";
// A charge that left without an answer to trust (none came, or it did not
// verify): this prefix and the merchant order number, which the next try of
// the code looks up on the platform instead of refusing or charging again.
inline constexpr std::string_view kUnconfirmed = "sent:";

class CodePayRecord {
 public:
  explicit CodePayRecord(std::filesystem::path ini_file);

  // The entry of `code`; empty when there is none. Throws
  // platform::core::IoError when the file cannot be read.
  std::string Read(std::string_view code) const;
  // Sets the entry of `code` (a checked payment code). Throws as
  // IniFile::WriteString.
  void Write(std::string_view code, std::string_view value);
  // Removes the entry of `code` (a charge that never left).
  void Erase(std::string_view code);
  // Removes the entries whose value is `pay_id`, and only those.
  void EraseHolding(std::string_view pay_id);
  // Removes the whole section (done at every gateway start).
  void EraseAll();

 private:
  std::filesystem::path ini_file_;
};

}  // namespace gateway::pay
