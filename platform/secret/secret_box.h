// The protected form of secret settings (keys, passwords): AES-256-GCM under
// a machine key kept in a file only its owner may read (mode 0600), written
// as "ENC1:" + Base64(nonce 12 bytes | cipher text | tag 16 bytes). A value
// without the prefix is clear text, still read as it stands. Any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::files {
class IniFile;
}

namespace platform::secret {

// A protected value could not be opened (damaged, cut, or made under another
// machine key), or the key file is unusable. The message never holds the value.
class SecretError : public std::runtime_error {
 public:
  explicit SecretError(const std::string& what) : std::runtime_error(what) {}
};

// The machine key file: the file named by environment variable
// QV_SECRET_KEY_FILE when set, else AppDir + "SystemSet/qvsecret.key".
std::filesystem::path DefaultKeyFile();

// True when `text` is in the protected form (starts with "ENC1:").
bool IsProtected(std::string_view text);

class SecretBox {
 public:
  // Uses the 32-byte key in `key_file`; when the file is missing a new random
  // key is created there (mode 0600, folders created; two processes creating
  // it at once end with one key). A key file that others may read is made
  // 0600. Throws SecretError when the file cannot be read or created or does
  // not hold exactly 32 bytes.
  explicit SecretBox(const std::filesystem::path& key_file = DefaultKeyFile());
  ~SecretBox();
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;

  // The protected form of `plain` (a fresh random nonce each call).
  std::string Protect(std::string_view plain) const;
  // The clear text of `text`: a protected value is opened; any other text is
  // returned as it stands. Throws SecretError when a protected value does not
  // open (never returns garbage).
  std::string Unprotect(std::string_view text) const;

 private:
  unsigned char key_[32];
};

// Reads a secret setting: the value of `key` opened with `box`, or
// `default_value` when the key is missing. A value found in the clear is
// written back protected (when the file cannot be written the clear value is
// still returned). A file that holds the key is made its owner's alone
// (IniFile::MakePrivate). Throws SecretError when a protected value does not
// open.
std::string ReadSecret(files::IniFile& ini, std::string_view section,
                       std::string_view key, std::string_view default_value,
                       const SecretBox& box);

// Writes `plain` protected, into a file made its owner's alone. Throws as
// IniFile::WriteString.
void WriteSecret(files::IniFile& ini, std::string_view section,
                 std::string_view key, std::string_view plain,
                 const SecretBox& box);

}  // namespace platform::secret
