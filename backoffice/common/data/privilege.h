// Operator privileges: `HasPrivilege` reads one right of an operator from
// H_S_Privilege; `AskOtherUserAuth` lets another user authorise a single
// operation through the companion library qvSq. The caller's thread.
#pragma once

#include <string>
#include <string_view>

#include "backoffice/common/data/module_settings.h"
#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/prompt/prompts.h"

namespace backoffice::common {

// The right column of a privilege index: 0 -> "Pr_A" ... 9 -> "Pr_J". Throws
// std::out_of_range for any other index (no statement is run for it).
std::string_view PrivilegeColumn(int privilege_index);

// Whether operator `operate_id` holds right `privilege_index` (0-9) of
// module `module_id`: the right column of the H_S_Privilege row with that
// OperateID, ModuleID and OperateType 1 is above 0. No row: false. Throws
// std::out_of_range for an index outside 0-9, platform::db::DbError for a
// database error.
bool HasPrivilege(platform::db::Connection& conn, std::string_view operate_id,
                  std::string_view module_id, int privilege_index);

// HasPrivilege's query, for a caller that reads it together with others
// (Connection::RunTogether), and whether its rows grant the right. The query
// throws std::out_of_range as HasPrivilege.
platform::db::BatchStatement PrivilegeQuery(std::string_view operate_id,
                                            std::string_view module_id,
                                            int privilege_index);
bool HasPrivilegeIn(const platform::db::Rows& rows);

// The qvSq request "%d;%d;%d;%s;%s;%s;%s;": call mode, operation kind,
// column number (index + 1), bill id, module id, operation text and the
// amount as its shortest decimal text ("85", "0.5"). Throws
// std::out_of_range for an index outside 0-9.
std::string OtherUserAuthRequest(int call_mode, int operation_kind,
                                 int privilege_index, std::string_view bill_id,
                                 std::string_view module_id,
                                 std::string_view operation_text,
                                 platform::money::Money amount);

// Asks "您没有权限进行此操作,是否通过其他用户进行此操作?" (caption
// "提示信息."); on Yes asks qvSq ("qvSq.dll" in settings.AppDir) with
// OtherUserAuthRequest. True only when the reply begins with "0". No, a
// missing or failing qvSq, and a field that holds ";" (it would shift the
// fields qvSq reads) answer false; the last without calling qvSq. Throws
// std::out_of_range for an index outside 0-9.
bool AskOtherUserAuth(const ModuleSettings& settings,
                      platform::prompt::Prompts& prompts, int operation_kind,
                      int privilege_index, std::string_view bill_id,
                      std::string_view module_id,
                      std::string_view operation_text,
                      platform::money::Money amount);

}  // namespace backoffice::common
