/*
 * Bodies of the C exports: each builds the place of the call (program folder and computer name),
 * runs the call, and writes its message into the caller's char** through NewCText. Exceptions
 * never cross the noexcept boundary; they turn into a message and a 0 result. AnswerLibraryDialog
 * wires a library's dialog to its print export, so that a dialog prints through the same C entry
 * an outside caller would use.
 */
#include "backoffice/common/host/library_exports.h"

#include <exception>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/host/dialog_entry.h"
#include "backoffice/common/print/ticket_printer.h"
#include "platform/db/connection_string.h"
#include "platform/lib/c_export.h"

namespace backoffice::common {
namespace {

ExportPlace ThisPlace() {
  return ExportPlace{GetAppDir(), GetLocalComputerName()};
}

}  // namespace

std::int32_t AnswerHeadlessExport(
    char** msg, const std::function<ExportOutcome(const ExportPlace&)>& call,
    const std::function<std::string(std::string_view)>& on_error,
    std::string_view failed) noexcept {
  // With a null msg the call still runs and its result is still returned; only the text is
  // dropped.
  const auto answer = [msg](std::string_view text) {
    if (msg != nullptr) *msg = platform::lib::NewCText(text);
  };
  try {
    const ExportOutcome outcome = call(ThisPlace());
    answer(outcome.Msg);
    // The 1/0 result follows outcome.ok even though the message is always stored.
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {
    // on_error may throw while building its text. The nested try falls back to `failed` so that
    // nothing escapes noexcept.
    try {
      answer(on_error(error.what()));
    } catch (...) {
      answer(failed);
    }
  } catch (...) {
    answer(failed);
  }
  return 0;
}

std::int32_t AnswerPrintExport(
    char** msg,
    const std::function<ExportOutcome(const ExportPlace&, TicketPrinter&)>&
        call,
    std::string_view failed) noexcept {
  // Unlike the headless body, a null msg here returns before anything runs, because the caller's
  // leading text lives in *msg.
  if (msg == nullptr) return 0;
  std::string text;
  try {
    // The caller's text is taken, and *msg is cleared at once. Every later path, including the
    // catches, then stores a fresh text rather than pointing at the taken one.
    text = platform::lib::TakeCText(*msg);
    *msg = nullptr;
    const ExportPlace place = ThisPlace();
    // Reading the printer settings can throw before `call` runs. The catch below still answers the
    // caller's text followed by the exception's text.
    TicketPrinter printer = TicketPrinter::FromSettings(place.AppDir);
    const ExportOutcome outcome = call(place, printer);
    *msg = platform::lib::NewCText(text + outcome.Msg);
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {  // no program folder or settings
    *msg = platform::lib::NewCText(text + error.what());
  } catch (...) {
    *msg = platform::lib::NewCText(text + std::string(failed));
  }
  return 0;
}

void AnswerLibraryDialog(char** result, const EntryCallArgs& args,
                         ShowDialog show, PrintExport print,
                         std::string_view no_views) noexcept {
  // The parameter text is copied out of the C arguments before the dialog runs, so `show` gets a
  // std::string it can read for its whole run.
  const std::string params = platform::lib::CopyCText(args.params);
  AnswerDialogEntry(result, args, [&](const ModuleSettings& settings) {
    // A library built without views answers `no_views` and never formats a connection string.
    if (show == nullptr) return std::string(no_views);
    const std::string conn_str =
        platform::db::FormatConnectionString(ConnectionSpecOf(settings));
    return show(
        settings, params,
        [&conn_str, print](const std::string& bill_id, std::string& msg) {
          CallMessageExport(msg, [&](char** text) {
            return print(bill_id.c_str(), conn_str.c_str(), "", text);
          });
        });
  });
}

}  // namespace backoffice::common
