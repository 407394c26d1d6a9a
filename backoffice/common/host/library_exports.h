// What the headless exports of the two back-office libraries share
// (PayedBills, CollectedBills, PrintPayBills, PrintCollectBills): the call's
// place (the program folder and this computer's counter name), the message
// answered through `char** msg` and the catch of everything at the C
// boundary. The thread of the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/lib/c_export.h"

namespace backoffice::common {

class TicketPrinter;
struct EntryCallArgs;
struct ModuleSettings;

// Where a call runs.
struct ExportPlace {
  std::filesystem::path AppDir;
  std::string LocalComputer;
};

// A call of `Call`'s type (HeadlessCall, PrintPayBillsCall ...) with the
// fields they all have: the bill, the connection string and the place.
template <typename Call>
Call CallAt(const ExportPlace& place, const char* bill_id,
            const char* conn_str) {
  Call call;
  call.BillID = platform::lib::CopyCText(bill_id);
  call.ConnStr = platform::lib::CopyCText(conn_str);
  call.AppDir = place.AppDir;
  call.LocalComputer = place.LocalComputer;
  return call;
}

// What a headless call did.
struct ExportOutcome {
  bool ok = false;
  std::string Msg;
};

// The body of an export that answers its message in *msg (nothing stored
// when msg is null): runs `call` at this process's place and returns 1 when
// it says ok. A std::exception (the program folder unknown included) answers
// `on_error` of its text, anything else `failed`.
std::int32_t AnswerHeadlessExport(
    char** msg, const std::function<ExportOutcome(const ExportPlace&)>& call,
    const std::function<std::string(std::string_view)>& on_error,
    std::string_view failed) noexcept;

// AnswerHeadlessExport of a call of type `Call` (HeadlessCall ...) for the
// bill, its table and the connection at this process's place, `fill` (when
// given) setting what else the call takes, run by `run`, whose outcome has
// `ok` and `Msg`.
template <typename Call, typename Outcome>
std::int32_t AnswerHeadlessCall(
    char** msg, const char* bill_id, const char* table_id, const char* conn_str,
    Outcome (*run)(const Call&), const std::function<void(Call&)>& fill,
    const std::function<std::string(std::string_view)>& on_error,
    std::string_view failed) noexcept {
  return AnswerHeadlessExport(
      msg,
      [&](const ExportPlace& place) {
        Call call = CallAt<Call>(place, bill_id, conn_str);
        call.TableID = platform::lib::CopyCText(table_id);
        if (fill) fill(call);
        const Outcome outcome = run(call);
        return ExportOutcome{outcome.ok, outcome.Msg};
      },
      on_error, failed);
}

// A library's print export (PrintPayBills, PrintCollectBills).
using PrintExport = std::int32_t (*)(const char* bill_id, const char* conn_str,
                                     const char* options, char** msg);
// How a dialog prints a bill: the bill and the message it keeps, to which
// the print's own message is added.
using PrintBill =
    std::function<void(const std::string& bill_id, std::string& msg)>;
// A library's dialog (ShowCheckoutDialog, ShowCollectDialog): the entry's
// settings and parameter text, and how it prints; returns the answer.
using ShowDialog = std::string (*)(const ModuleSettings& settings,
                                   std::string_view params,
                                   const PrintBill& print);

// The body of a library's CallDllOperate: `show` with the settings of
// `args`, printing through `print` on the entry's database, stored as the
// answer in *result (see AnswerDialogEntry); `no_views` answers when the
// library was built without its views (`show` null).
void AnswerLibraryDialog(char** result, const EntryCallArgs& args,
                         ShowDialog show, PrintExport print,
                         std::string_view no_views) noexcept;

// The body of a print export: *msg comes in with a text of the caller's
// (taken and freed) that the answer keeps in front of the call's message;
// `call` prints through the printer of the place's settings. A
// std::exception answers its text, anything else `failed`. Returns 0 at once
// when msg is null.
std::int32_t AnswerPrintExport(
    char** msg,
    const std::function<ExportOutcome(const ExportPlace&, TicketPrinter&)>&
        call,
    std::string_view failed) noexcept;

// AnswerPrintExport of a call of type `Call` (PrintPayBillsCall ...) for the
// bill and the connection at this process's place, its print tag `tag` in
// the member `tag_field`, printed by `print`, whose outcome has `ok` and
// `Msg`.
template <typename Call, typename Outcome>
std::int32_t AnswerPrintCall(char** msg, const char* bill_id,
                             const char* conn_str, const char* tag,
                             std::string Call::*tag_field,
                             Outcome (*print)(const Call&, TicketPrinter&),
                             std::string_view failed) noexcept {
  return AnswerPrintExport(
      msg,
      [&](const ExportPlace& place, TicketPrinter& printer) {
        Call call = CallAt<Call>(place, bill_id, conn_str);
        call.*tag_field = platform::lib::CopyCText(tag);
        const Outcome outcome = print(call, printer);
        return ExportOutcome{outcome.ok, outcome.Msg};
      },
      failed);
}

}  // namespace backoffice::common
