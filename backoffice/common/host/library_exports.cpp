#include "backoffice/common/host/library_exports.h"

#include <exception>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/common/print/ticket_printer.h"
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
  const auto answer = [msg](std::string_view text) {
    if (msg != nullptr) *msg = platform::lib::NewCText(text);
  };
  try {
    const ExportOutcome outcome = call(ThisPlace());
    answer(outcome.Msg);
    return outcome.ok ? 1 : 0;
  } catch (const std::exception& error) {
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
  if (msg == nullptr) return 0;
  std::string text;
  try {
    text = platform::lib::TakeCText(*msg);
    *msg = nullptr;
    const ExportPlace place = ThisPlace();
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

}  // namespace backoffice::common
