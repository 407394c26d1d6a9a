// The installation's default Alipay key pair: made with OpenSSL the first time
// a program folder needs it and kept, protected, as AliDefaultRsaKey in that
// folder's settings file, so that no two installations share a private key.
// Any thread (under the settings file lock).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace gateway::pay {

// The default key pair cannot be had: a stored one does not open, or a new
// one cannot be made or stored protected. The text says which and names the
// setting; it never holds a key.
class DefaultKeyError : public std::runtime_error {
 public:
  explicit DefaultKeyError(const std::string& what)
      : std::runtime_error(what) {}
};

// The default private key (one line of Base64 PKCS #8) of `ini_file`: the one
// stored as AliDefaultRsaKey, or a new RSA-1024 pair made and stored
// protected now when none is stored (missing or empty). A stored value that
// does not open is never replaced (the shop may have registered its public
// key): DefaultKeyError. Throws DefaultKeyError, and platform::core::IoError
// when the settings file cannot be read or written.
std::string DefaultRsaKey(const std::filesystem::path& ini_file);

}  // namespace gateway::pay
