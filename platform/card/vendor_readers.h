// The card readers through their makers' libraries in the program folder:
// the RF reader's "mwrf32.dll" and the IC reader's "Crwicc.dll" (as Linux
// files, libmwrf32.so and libCrwicc.so), loaded by absolute path. Optional: a
// site without the library gets the reason, never a crash. A reader object
// is used by one thread at a time.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/card/ic_reader.h"
#include "platform/card/rf_reader.h"
#include "platform/core/result.h"

namespace platform::card {

// The RF reader over the library in `dir`. Failure naming the file when it
// is missing, cannot be loaded or lacks one of its entry points.
[[nodiscard]] core::Result<std::unique_ptr<RfReader>> LoadRfReaderLibrary(
    const std::filesystem::path& dir);

// The IC reader over the library in `dir`; failures as above.
[[nodiscard]] core::Result<std::unique_ptr<IcReader>> LoadIcReaderLibrary(
    const std::filesystem::path& dir);

}  // namespace platform::card
