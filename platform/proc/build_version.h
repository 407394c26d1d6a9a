// The build's version, which names the build: made at every build in one
// small source of its own (cmake/QvBuildVersion.cmake), so that a new commit
// compiles that source alone. Any thread.
#pragma once

#include <string_view>

namespace platform::proc {

// "1.0.0.0+20261217225521.g3c698d1f0a2b": the suite's four-part version,
// then the build number (the commit's time, UTC, YYYYMMDDhhmmss) and "g" and
// the commit's first 12 hex digits; "+0.unknown" for a tree that names no
// commit. The site package's version too: a later commit's build is the
// greater version for dpkg.
std::string_view SuiteVersion();

}  // namespace platform::proc
