// Protecting the secret settings of a settings file in one pass, so that
// none waits in the clear for its first reader. For the gateway's start,
// before any other writer of the file runs.
#pragma once

#include <string>

namespace platform::files {
class IniFile;
}

namespace gateway::data {

// Writes every secret setting (secret_keys.h) that `ini` holds in the clear,
// in any section but [CODEPAY], back in the protected form; the file becomes
// its owner's alone. Returns the line for the day log: the keys protected,
// or which stay in the clear and why; "" when none was in the clear. Never
// throws; never names a value.
std::string ProtectSecretSettings(platform::files::IniFile& ini);

}  // namespace gateway::data
