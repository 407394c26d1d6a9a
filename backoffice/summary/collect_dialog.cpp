/*
 * Runs the summary dialog once for a host call. It parses the mode and bill from the params and
 * opens the data module. It chooses the companions and the RF reader: the ones the road brings, or
 * those of the host folder. The form is built for the bill, shown, closed if still open, and then
 * asked for its answer. AfterClose runs last, so a hand-over to the checkout happens only after
 * the form's work is done.
 */
#include "backoffice/summary/collect_dialog.h"

#include <memory>
#include <optional>

#include "backoffice/common/data/dm.h"
#include "backoffice/summary/collect_card_read.h"
#include "platform/card/vendor_readers.h"

namespace backoffice::summary {

std::string RunCollectDialog(common::ModuleSettings settings,
                             std::string_view params,
                             const CollectDialogRoad& road) {
  const common::EntryParams call = common::ParseEntryParams(params);
  settings.CallMode = call.mode;
  common::TDm dm(std::move(settings), *road.prompts);
  common::SiblingCompanions siblings(dm.settings(), dm.prompts());
  // The reader's library is loaded on the first read and kept for the run.
  std::unique_ptr<platform::card::RfReader> reader;
  // A reader given by the road is used as is. Otherwise the reader library is loaded on the first
  // read. The lambda captures dm and reader by reference, and both outlive the form's scope below.
  std::function<std::unique_ptr<RfCardRead>(int)> rf_reader = road.rf_reader;
  if (!rf_reader) {
    rf_reader = [&dm, &reader](int port) -> std::unique_ptr<RfCardRead> {
      if (!reader) {
        auto loaded = platform::card::LoadRfReaderLibrary(dm.settings().AppDir);
        // A load failure becomes an ended read carrying the reason, not an exception. Because
        // reader stays empty, the next read tries to load the library again.
        if (!loaded) return FailedRfCardRead(loaded.reason());
        reader = std::move(loaded).value();
      }
      return StartRfCardRead(*reader, dm.settings().AppDir, port,
                             dm.settings().ShopHeadName);
    };
  }
  std::optional<std::string> answer;
  {
    // The form lives in its own scope, so its destructor ends any running card read while dm and
    // the reader are still alive.
    TFrm_Collect form(CollectServices{
        .dm = dm,
        .companions = road.companions ? *road.companions : siblings,
        .rf_reader = rf_reader,
        .print = road.print});
    form.CreateForBill(call.bill_value, call.mode);
    if (!form.state().closed && road.show) road.show(form);
    // Closes the form even when no show was given or when show returned without closing it.
    if (!form.state().closed) form.FormClose();
    // The answer is fixed before AfterClose, so the checkout hand-over cannot change it.
    answer = std::string(form.state().collected ? kCollectedAnswer
                                                : kNoReturnsAnswer);
    form.AfterClose();
  }
  return *answer;
}

}  // namespace backoffice::summary
