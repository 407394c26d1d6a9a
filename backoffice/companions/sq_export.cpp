// qvSq: another user's authorisation of one operation (see sq_form.h).
// Built as libqvSq.so, which exports CallDllOperate alone (companion.map, the
// export in companion_export.cpp).
#include <memory>

#include "backoffice/companions/companion_export.h"
#include "backoffice/companions/sq_form.h"
#ifdef QV_COMPANION_VIEWS
#include "backoffice/companions/screen_session.h"
#include "backoffice/companions/sq_view.h"
#endif

namespace {

using namespace backoffice::companions;

std::unique_ptr<CompanionForm> MakeForm(const CompanionCall& call) {
  auto form = std::make_unique<SqForm>(call.database, call.cashier_id);
  form->FormCreate(call.params);
  return form;
}

ScreenRoad Screen() {
#ifdef QV_COMPANION_VIEWS
  return ScreenRoadFor<SqView, SqForm>();
#else
  return {};  // built without Qt: no screen, the dialog cancels
#endif
}

}  // namespace

const backoffice::companions::CompanionExport
    backoffice::companions::kCompanionExport = {"qvSq", MakeForm, Screen};
