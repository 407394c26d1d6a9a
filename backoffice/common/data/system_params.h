// The settings the back-office libraries read at the start of a dialog or
// export: the system switches of H_S_Character (`SystemFlags`), the id
// lengths of H_S_IDNumSet, the colour of free dishes from LocalSysInfo.ini
// and the money precision mode. Value types; loading on the connection's
// thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/prompt/prompts.h"

namespace backoffice::common {

// One row of H_S_Character.
struct SwitchRow {
  bool Selected = false;
  int Param1 = 0;
  int Param2 = 0;
  int Waitnum = 0;
};

// Every row of H_S_Character by its code (`Character_ID`, trailing blanks
// dropped). A code without a row is off with its numbers 0.
class SystemFlags {
 public:
  SystemFlags() = default;
  explicit SystemFlags(std::map<std::string, SwitchRow, std::less<>> rows)
      : rows_(std::move(rows)) {}

  // Whether switch `code` ("SB06", "SWx13") is on.
  bool On(std::string_view code) const { return Row(code).Selected; }
  int Param1(std::string_view code) const { return Row(code).Param1; }
  int Param2(std::string_view code) const { return Row(code).Param2; }
  int Waitnum(std::string_view code) const { return Row(code).Waitnum; }

  // The numbers the checkout reads with its switches.
  int SWx13Param1() const { return Param1("SWx13"); }
  int SWx13Waitnum() const { return Waitnum("SWx13"); }
  int SWx16Param2() const { return Param2("SWx16"); }

  const std::map<std::string, SwitchRow, std::less<>>& rows() const {
    return rows_;
  }

 private:
  SwitchRow Row(std::string_view code) const {
    const auto found = rows_.find(code);
    return found == rows_.end() ? SwitchRow{} : found->second;
  }
  std::map<std::string, SwitchRow, std::less<>> rows_;
};

// The lengths of the parts of ids (H_S_IDNumSet), with the defaults kept
// when a row is missing.
struct IdLengths {
  int TableIDLen = 3;
  int DeptIDLen = 4;
  int EmpIDLen = 3;
  int DishTypeLen = 1;     // the dish-type prefix of a dish code
  int DishSubTypeLen = 2;  // type and sub-type
  int DishCodeLen = 4;     // the whole dish code
};

// All rows of H_S_Character. Throws platform::db::DbError.
SystemFlags LoadSystemFlags(platform::db::Connection& conn);

// H_S_IDNumSet: DeptID, EmpID and TableID set their lengths; DishA sets
// DishTypeLen, then DishB adds its length for DishSubTypeLen, then Dish adds
// its own for DishCodeLen, each step only when the one before had its row.
// Throws DbError.
IdLengths LoadIDLengths(platform::db::Connection& conn);

// LocalSysInfo.ini (app_dir + "SystemSet\"), [SysFontColor] ZsColor: the
// background of free dishes, a Windows colour; 15921906 (F2F2F2) when the
// file or key is missing. Throws core::IoError for a file that cannot be
// read.
int ReadZsColor(const std::filesystem::path& app_dir);

inline constexpr int kDefaultZsColor = 15921906;

struct SystemParams {
  int ZsColor = kDefaultZsColor;
  IdLengths id_lengths;
  SystemFlags flags;
};

// `LoadSystemParams`: the colour, the id lengths and the switches. On any
// failure shows its text through `prompts` (caption "错误信息") and throws
// SilentAbort, which ends the calling operation without a second message.
SystemParams LoadSystemParams(platform::db::Connection& conn,
                              const std::filesystem::path& app_dir,
                              platform::prompt::Prompts& prompts);

// H_S_CheckPrecision.PrecisionNum of the first row; nullopt when the table
// is empty (each caller has its own default). Throws DbError.
std::optional<int> ReadPrecisionNum(platform::db::Connection& conn);

}  // namespace backoffice::common
