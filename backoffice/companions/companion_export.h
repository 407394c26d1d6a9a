// The one export of every companion library, CallDllOperate, written once in
// companion_export.cpp: each library links that file and defines
// kCompanionExport with its name, its form and its screen.
#pragma once

#include <memory>

#include "backoffice/companions/companion_entry.h"

namespace backoffice::companions {

struct CompanionExport {
  const char* name;  // "qvSq"
  std::unique_ptr<CompanionForm> (*make_form)(const CompanionCall& call);
  ScreenRoad (*screen)();  // an empty road without Qt: the dialog cancels
};

// Defined by each companion library.
extern const CompanionExport kCompanionExport;

}  // namespace backoffice::companions
