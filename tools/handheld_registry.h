// The gateway's registry of known handhelds as an installation prepares it:
// AppDir + "zqlist" + account + ".dat", an XML document (declared GBK) stored
// as UTF-16LE without a mark, one `row` per device. For the demo, the
// benchmarks and the whole-suite tests, which register their handhelds before
// the gateway starts. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

struct RegisteredHandheld {
  int id = 0;            // registry number
  std::string uid;       // the UID the handheld sends
  std::string terminal;  // the terminal number the gate lines carry
};

// Writes the registry file of store `account` ("zqlist0.dat" for 0) into
// `app_dir`, replacing one that is there; the devices expect order number 2
// next. With `logged_in_from` each device's last accepted login came from
// there (an address, as the gateway sees it): it is served from there
// without a login first; without, each logs in before anything else is
// served. Throws platform::core::IoError when the file cannot be written.
void WriteHandheldRegistry(const std::filesystem::path& app_dir,
                           const std::vector<RegisteredHandheld>& handhelds,
                           int account = 0,
                           const std::string& logged_in_from = {});

}  // namespace tools
