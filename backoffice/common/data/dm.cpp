/*
 * Two constructors fill a TDm: one opens the connection from the settings, the other takes the
 * caller's connection, and both keep a reference to the prompts.
 */
#include "backoffice/common/data/dm.h"

#include <utility>

namespace backoffice::common {

// settings_ is declared before conn_, so it is initialised first, and OpenModuleConnection reads
// the moved-in settings_ rather than the moved-from argument.
TDm::TDm(ModuleSettings settings, platform::prompt::Prompts& prompts)
    : settings_(std::move(settings)),
      conn_(OpenModuleConnection(settings_)),
      prompts_(prompts) {}

TDm::TDm(ModuleSettings settings, platform::db::Connection connection,
         platform::prompt::Prompts& prompts)
    : settings_(std::move(settings)),
      conn_(std::move(connection)),
      prompts_(prompts) {}

}  // namespace backoffice::common
