/*
 * Loads the back office's start-up settings: the switch rows of H_S_Character, the ID lengths of
 * H_S_IDNumSet, and the ZsColor value from the SysFontColor section of LocalSysInfo.ini under the
 * app directory. LoadSystemParams calls the three loaders in that order. Any std::exception they
 * throw becomes a message shown to the cashier, followed by SilentAbort. ReadPrecisionNum stands
 * apart from this path. Codes read from the tables lose their trailing spaces before they are used
 * as keys.
 */
#include "backoffice/common/data/system_params.h"

#include <exception>

#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"

namespace backoffice::common {
namespace {

// Only trailing spaces are cut, not tabs. An empty or all-space text comes back empty, because
// find_last_not_of then gives npos and the whole string is erased.
std::string WithoutTrailingBlanks(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

SystemFlags LoadSystemFlags(platform::db::Connection& conn) {
  std::map<std::string, SwitchRow, std::less<>> rows;
  for (const platform::db::Row& row :
       conn.Query("SELECT Character_ID, Selected, Param1, Param2, Waitnum "
                  "FROM H_S_Character")) {
    SwitchRow values;
    values.Selected = row.AsBool("Selected");
    values.Param1 = static_cast<int>(row.AsInt("Param1"));
    values.Param2 = static_cast<int>(row.AsInt("Param2"));
    values.Waitnum = static_cast<int>(row.AsInt("Waitnum"));
    // The first row of a code wins, as a locate finds it.
    rows.emplace(WithoutTrailingBlanks(row.AsText("Character_ID")), values);
  }
  return SystemFlags(std::move(rows));
}

IdLengths LoadIDLengths(platform::db::Connection& conn) {
  std::map<std::string, int, std::less<>> lengths;
  for (const platform::db::Row& row :
       conn.Query("SELECT IDType, IDLen FROM H_S_IDNumSet")) {
    lengths.emplace(WithoutTrailingBlanks(row.AsText("IDType")),
                    static_cast<int>(row.AsInt("IDLen")));
  }
  IdLengths result;
  // The pointer returned points into `lengths` and stays valid while that map lives; nullptr means
  // the type has no row.
  const auto find = [&](std::string_view type) -> const int* {
    const auto found = lengths.find(type);
    return found == lengths.end() ? nullptr : &found->second;
  };
  if (const int* len = find("DeptID")) result.DeptIDLen = *len;
  if (const int* len = find("EmpID")) result.EmpIDLen = *len;
  if (const int* len = find("TableID")) result.TableIDLen = *len;
  const int* dish_a = find("DishA");
  // Dish lengths build on each other: with DishA 2, DishB 2 and Dish 3, the sub-type length is 4
  // and the code length 7. A missing DishA leaves all three at their defaults; a missing DishB
  // leaves the sub-type and code lengths at theirs.
  if (dish_a == nullptr) return result;
  result.DishTypeLen = *dish_a;
  const int* dish_b = find("DishB");
  if (dish_b == nullptr) return result;
  result.DishSubTypeLen = result.DishTypeLen + *dish_b;
  if (const int* dish = find("Dish")) {
    result.DishCodeLen = result.DishSubTypeLen + *dish;
  }
  return result;
}

int ReadZsColor(const std::filesystem::path& app_dir) {
  auto file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  // A path that cannot be resolved throws IoError, which LoadSystemParams turns into a cashier
  // message.
  if (!file) throw platform::core::IoError(file.reason());
  const platform::files::IniFile ini(*file);
  return ini.ReadInteger("SysFontColor", "ZsColor", kDefaultZsColor);
}

SystemParams LoadSystemParams(platform::db::Connection& conn,
                              const std::filesystem::path& app_dir,
                              platform::prompt::Prompts& prompts) {
  try {
    SystemParams params;
    params.ZsColor = ReadZsColor(app_dir);
    params.id_lengths = LoadIDLengths(conn);
    params.flags = LoadSystemFlags(conn);
    return params;
  } catch (const std::exception& error) {
    // Any std::exception from the three loads is shown to the cashier here, and SilentAbort is
    // thrown in its place.
    ShowInfoMsg(prompts, ErrorTextForCashier(error, app_dir), kErrorCaption);
    throw SilentAbort();
  }
}

std::optional<int> ReadPrecisionNum(platform::db::Connection& conn) {
  const auto row =
      conn.QueryFirst("SELECT PrecisionNum FROM H_S_CheckPrecision");
  // An empty H_S_CheckPrecision gives nullopt; otherwise only the first row returned is read.
  if (!row) return std::nullopt;
  return static_cast<int>(row->AsInt("PrecisionNum"));
}

}  // namespace backoffice::common
