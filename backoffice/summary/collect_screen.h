// The summary dialog on a screen: the host's QApplication, or one made for
// the call when the host has none; Qt boxes for the messages. Qt side; only
// the export includes it. The thread of the call (the GUI thread).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "backoffice/common/data/module_settings.h"

namespace backoffice::summary {

// RunCollectDialog with the views: "0;" after a total, else "1;no returns."
// (also when no screen can be had: nothing is shown). `print` is the
// pre-bill (PrintCollectBills). Throws platform::db::DbError when the
// database cannot be opened.
std::string ShowCollectDialog(
    const common::ModuleSettings& settings, std::string_view params,
    const std::function<void(const std::string& bill_id, std::string& msg)>&
        print);

}  // namespace backoffice::summary
