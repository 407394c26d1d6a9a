// The base-data text tables that the back-end writes for the ordering gateway:
// fixed-width GBK lines (CR LF) under AppDir's TXT folder, each file replaced
// atomically, from the restaurant database. The gateway's reading of the
// files (gateway/data) is the contract they are written for. Main thread (one
// thread with its connection).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace backend {

// What the export needs of the start-up data and the settings.
struct BaseTablesSettings {
  // Length of the first dish-code part (H_S_IDNumSet row DishA, loaded by
  // LoadIDLengths); 1 when that row is missing.
  int dish_type_prefix_length = 1;
  // [HandSetInfo] ShowVipPrice: the dish table carries the member price.
  bool show_vip_price = false;
};

// `AddRunInfo` of the run list: a source ("系统", "System") and a text.
using AddRunInfoFn =
    std::function<void(std::string_view source, std::string_view text)>;

// One cancel reason (`dstDishCancel`), for the cancel and give commands.
struct CancelReason {
  std::int64_t id = 0;  // CancelReason_ID
  std::string reason;   // CancelReason
};

// The cancel reasons: the rows of H_S_CancelDishReason whose CancelReason_ID
// differs from Parent_ID, by CancelReason_ID. Throws platform::db::DbError.
std::vector<CancelReason> QueryCancelReasons(platform::db::Connection& conn);

// `ExportBaseTables`: rewrites, in this order, 楼层表, 包房名称表, 客户要求表,
// 菜品表, 菜品类别表, 厨师推荐, 每日新菜, 菜品套餐表 with 菜品套餐内容表, and
// 退菜理由表 (each "TXT\<name>.txt" in AppDir, an existing file of another
// letter case replaced in place), announcing each group in `add_run_info`
// ("系统") before and after it. A record whose code does not fit the column
// the gateway reads it from is left out, with a run-list row naming it.
// Returns the cancel reasons it wrote. Throws platform::db::DbError or
// platform::core::IoError on the first failure: the tables written before it
// keep their new content, the failing and later ones their old content.
std::vector<CancelReason> ExportBaseTables(platform::db::Connection& conn,
                                           const BaseTablesSettings& settings,
                                           const AddRunInfoFn& add_run_info);

// `ExportSoldOutTable`: rewrites 沽清表 from H_C_DishLack, between the
// run-list rows "初始化沽清资料" and "初始化沽清资料完成". Never throws: a
// failure adds the row ("System", `server_time_text` + "初始化估清错误," +
// message), where `server_time_text` is the server clock as "YYYY-MM-DD
// hh:mm:ss", and returns false.
bool ExportSoldOutTable(platform::db::Connection& conn,
                        const AddRunInfoFn& add_run_info,
                        std::string_view server_time_text) noexcept;
// The same through a connection of its own, opened with the service's
// connection string and closed at the end.
bool ExportSoldOutTable(std::string_view connection_string,
                        const AddRunInfoFn& add_run_info,
                        std::string_view server_time_text) noexcept;

// The tables at start-up (InitServerData, after the ID lengths): with
// `auto_update_dishs` ExportBaseTables, otherwise only the cancel reasons are
// read (the files keep their content); then ExportSoldOutTable through
// `connection_string`. Returns the cancel reasons. Throws what
// ExportBaseTables or QueryCancelReasons throws (the sold-out table is then
// not written).
std::vector<CancelReason> RefreshBaseTablesAtStart(
    platform::db::Connection& conn, std::string_view connection_string,
    bool auto_update_dishs, const BaseTablesSettings& settings,
    const AddRunInfoFn& add_run_info, std::string_view server_time_text);

// Rewrites 手持设备表 ("TXT\手持设备表.txt"): one line per handset of the
// back-end's handset list, in its order, so that the gateway's registration
// knows which handset numbers the back-end serves: columns 1-4 the handset
// number (1 .. the count, as a request's line 1 names it), columns 5-24 the
// handset's caption (`hand_set_ids`, HandSet_ID). Never throws: a failure
// adds the run-list row ("系统", message) and returns false.
bool ExportHandSetTable(const std::vector<std::string>& hand_set_ids,
                        const AddRunInfoFn& add_run_info) noexcept;

// Menu 操作 → 菜品更新 (N2Click): ExportSoldOutTable, then ExportBaseTables; a
// failure of the latter becomes the run-list row ("系统", message). Returns
// the new cancel reasons, or nullopt after a failure. Never throws.
std::optional<std::vector<CancelReason>> RefreshBaseTablesFromMenu(
    platform::db::Connection& conn, std::string_view connection_string,
    const BaseTablesSettings& settings, const AddRunInfoFn& add_run_info,
    std::string_view server_time_text) noexcept;

}  // namespace backend
