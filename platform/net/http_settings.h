// The settings of an HTTP(S) client in a section of a settings file:
//   ConnectTimeout=10000   milliseconds to connect (TLS included)
//   Timeout=30000          milliseconds for the whole request
//   CaFile=                PEM certificates to trust instead of the system's
//                          store (relative to the settings' folder)
// A value that is missing, no number or not above 0 keeps the default. Any
// thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/net/http_client.h"

namespace platform::files {
class IniFile;
}

namespace platform::net {

// `defaults` with the keys of `section` of `ini` in place; a relative CaFile
// is taken inside `base_dir`.
HttpOptions ReadHttpOptions(const files::IniFile& ini, std::string_view section,
                            const std::filesystem::path& base_dir,
                            HttpOptions defaults = {});

}  // namespace platform::net
