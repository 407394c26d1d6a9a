/*
 * Reads what the summary library needs from the database: the system parameters and the precision
 * mode for rounding a collection's amount due. LoadSystemParams fills the free-dish colour from
 * `app_dir`, then the id lengths, then one switch per H_S_Character row, and turns any exception
 * from these steps into a prompt and a SilentAbort.
 */
#include "backoffice/summary/summary_params.h"

#include <exception>
#include <map>
#include <string>

#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"

namespace backoffice::summary {
namespace {

common::SystemFlags LoadSelectedFlags(platform::db::Connection& conn) {
  std::map<std::string, common::SwitchRow, std::less<>> rows;
  for (const platform::db::Row& row :
       conn.Query("SELECT Character_ID, Selected FROM H_S_Character")) {
    std::string code = row.AsText("Character_ID");
    // Drops trailing blanks, so a padded "SC30  " looks up as "SC30"; an all-blank code becomes
    // empty.
    code.erase(code.find_last_not_of(' ') + 1);
    common::SwitchRow values;
    values.Selected = row.AsBool("Selected");
    // On a duplicate trimmed code, emplace keeps the first row read.
    rows.emplace(std::move(code), values);
  }
  return common::SystemFlags(std::move(rows));
}

}  // namespace

int CollectPrecisionMode(platform::db::Connection& conn) {
  constexpr int kNoRounding = 7;
  const int mode = common::ReadPrecisionNum(conn).value_or(0);
  // For example, 3 stays 3, while 9 and -1 both become 7.
  return mode < 0 || mode > kNoRounding ? kNoRounding : mode;
}

common::SystemParams LoadSystemParams(platform::db::Connection& conn,
                                      const std::filesystem::path& app_dir,
                                      platform::prompt::Prompts& prompts) {
  try {
    common::SystemParams params;
    params.ZsColor = common::ReadZsColor(app_dir);
    params.id_lengths = common::LoadIDLengths(conn);
    params.flags = LoadSelectedFlags(conn);
    return params;
  } catch (const std::exception& error) {
    common::ShowInfoMsg(prompts, common::ErrorTextForCashier(error, app_dir),
                        common::kErrorCaption);
    throw common::SilentAbort();
  }
}

}  // namespace backoffice::summary
