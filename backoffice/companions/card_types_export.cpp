// qvCardTypes: the choice of the card-input method (see card_types_form.h).
// Built as libqvCardTypes.so, which exports CallDllOperate alone
// (companion.map, the export in companion_export.cpp).
#include <memory>

#include "backoffice/companions/card_types_form.h"
#include "backoffice/companions/companion_export.h"
#ifdef QV_COMPANION_VIEWS
#include "backoffice/companions/card_types_view.h"
#include "backoffice/companions/screen_session.h"
#endif

namespace {

using namespace backoffice::companions;

std::unique_ptr<CompanionForm> MakeForm(const CompanionCall& call) {
  auto form = std::make_unique<CardTypesForm>(call.app_dir);
  form->FormCreate(call.params);
  return form;
}

ScreenRoad Screen() {
#ifdef QV_COMPANION_VIEWS
  return ScreenRoadFor<CardTypesView, CardTypesForm>();
#else
  return {};  // built without Qt: no screen, the dialog cancels
#endif
}

}  // namespace

const backoffice::companions::CompanionExport
    backoffice::companions::kCompanionExport = {"qvCardTypes", MakeForm,
                                                Screen};
