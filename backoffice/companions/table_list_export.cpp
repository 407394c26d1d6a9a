// qvTableList: the table picker (see table_list_form.h).
// Built as libqvTableList.so, which exports CallDllOperate alone
// (companion.map, the export in companion_export.cpp).
#include <memory>

#include "backoffice/common/data/module_settings.h"
#include "backoffice/companions/companion_export.h"
#include "backoffice/companions/table_list_form.h"
#ifdef QV_COMPANION_VIEWS
#include "backoffice/companions/screen_session.h"
#include "backoffice/companions/table_list_view.h"
#endif

namespace {

using namespace backoffice::companions;

std::unique_ptr<CompanionForm> MakeForm(const CompanionCall& call) {
  auto form = std::make_unique<TableListForm>(
      call.database, backoffice::common::GetLocalComputerName());
  form->FormCreate(call.params);
  return form;
}

ScreenRoad Screen() {
#ifdef QV_COMPANION_VIEWS
  return ScreenRoadFor<TableListView, TableListForm>();
#else
  return {};  // built without Qt: no screen, the dialog cancels
#endif
}

}  // namespace

const backoffice::companions::CompanionExport
    backoffice::companions::kCompanionExport = {"qvTableList", MakeForm,
                                                Screen};
