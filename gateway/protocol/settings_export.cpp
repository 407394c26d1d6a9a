/*
 * Turns an INI file into one compact JSON object with a member per section, each an object of its
 * keys and string values. It leaves out the code-pay section (matched ignoring ASCII case) and
 * every withheld key. The result is written atomically under the app folder as sub_folder, then
 * the INI stem, then ".txt".
 */
#include "gateway/protocol/settings_export.h"

#include <nlohmann/json.hpp>
#include <string>

#include "gateway/data/secret_keys.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/text/ascii_case.h"

namespace gateway::protocol {
void IniToJsonFile(const std::filesystem::path& ini_file,
                   std::string_view sub_folder) {
  std::error_code error;
  // The error_code overload makes a missing or unreadable path return quietly instead of throwing.
  if (!std::filesystem::is_regular_file(ini_file, error)) return;
  const platform::files::IniFile ini(ini_file);

  // Members keep file order; their order carries no meaning to the tablets.
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const std::string& section : ini.ReadSections()) {
    if (platform::text::EqualsIgnoringAsciiCase(section,
                                                gateway::data::kCodePaySection))
      continue;
    nlohmann::ordered_json members = nlohmann::ordered_json::object();
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      if (gateway::data::IsWithheldSettingKey(key)) continue;
      members[key] = value;
    }
    root[section] = std::move(members);
  }

  std::string name = std::string(sub_folder);
  // A separator is added only when one is missing: "CaipPic" and "CaipPic\" both give
  // "CaipPic\zqkvr.txt" for zqkvr.ini, and an empty sub_folder puts the file straight in the app
  // folder.
  if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
  name += ini_file.stem().string() + ".txt";
  const std::filesystem::path target = platform::files::AppPath(name);
  // ensure_ascii writes every non-ASCII character as \uXXXX (UTF-16 units).
  platform::files::WriteFileAtomically(
      target, root.dump(-1, ' ', true,
                        nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace gateway::protocol
