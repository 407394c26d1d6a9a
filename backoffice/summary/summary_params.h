// The summary library's own `LoadSystemParams`: the colour of free dishes,
// the id lengths and the `Selected` switch of every H_S_Character row (this
// library reads no Param1, Param2 or Waitnum; they stay 0). The connection's
// thread.
#pragma once

#include <filesystem>

#include "backoffice/common/data/system_params.h"
#include "platform/db/connection.h"
#include "platform/prompt/prompts.h"

namespace backoffice::summary {

// On any failure shows its text through `prompts` (caption "错误信息") and
// throws common::SilentAbort: the dialog shows no second message, the export
// answers with its failure message.
common::SystemParams LoadSystemParams(platform::db::Connection& conn,
                                      const std::filesystem::path& app_dir,
                                      platform::prompt::Prompts& prompts);

// The precision mode by which a collection rounds the amount due:
// H_S_CheckPrecision.PrecisionNum, 0 for an empty table (as a NULL read), 7
// (no rounding) outside 0..7. Throws platform::db::DbError.
int CollectPrecisionMode(platform::db::Connection& conn);

}  // namespace backoffice::summary
