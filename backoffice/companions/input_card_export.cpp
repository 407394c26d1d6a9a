// qvInputCard: the entry of a member card or member code (see
// input_card_form.h).
// Built as libqvInputCard.so, which exports CallDllOperate alone
// (companion.map, the export in companion_export.cpp).
#include <memory>

#include "backoffice/companions/companion_export.h"
#include "backoffice/companions/input_card_form.h"
#ifdef QV_COMPANION_VIEWS
#include "backoffice/companions/input_card_view.h"
#include "backoffice/companions/screen_session.h"
#endif

namespace {

using namespace backoffice::companions;

std::unique_ptr<CompanionForm> MakeForm(const CompanionCall& call) {
  auto form = std::make_unique<InputCardForm>(call.database);
  form->FormCreate(call.params);
  return form;
}

ScreenRoad Screen() {
#ifdef QV_COMPANION_VIEWS
  return ScreenRoadFor<InputCardView, InputCardForm>();
#else
  return {};  // built without Qt: no screen, the dialog cancels
#endif
}

}  // namespace

const backoffice::companions::CompanionExport
    backoffice::companions::kCompanionExport = {"qvInputCard", MakeForm,
                                                Screen};
