/*
 * Encrypts setting values with AES-256-GCM under a 32-byte machine key kept in an owner-only file,
 * and moves clear values in INI files to the protected form. SecretBox's constructor finds or
 * creates the key file and holds the key until its destructor wipes it. Protect and Unprotect use
 * that key with a fresh OpenSSL context per call. A protected value is the prefix followed by
 * Base64 of nonce, ciphertext and tag, and text without the prefix counts as clear.
 */
#include "platform/secret/secret_box.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/text/base64.h"

namespace platform::secret {
namespace {

namespace fs = std::filesystem;

// Marks a protected value; kNonceBytes and kTagBytes frame the sealed bytes as nonce, ciphertext,
// tag.
constexpr std::string_view kPrefix = "ENC1:";
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr char kDamaged[] =
    "protected setting is damaged or was made under another machine key";

// Deleter, so that every exit from Protect or Unprotect, by throw or return, frees the OpenSSL
// context.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const {
    EVP_CIPHER_CTX_free(context);
  }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

Cipher NewCipher() {
  Cipher context(EVP_CIPHER_CTX_new());
  if (!context) throw SecretError("cannot start AES-256-GCM");
  return context;
}

std::string Base64(const unsigned char* bytes, std::size_t size) {
  return text::EncodeBase64(
      std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Strict Base64: whole quads, only the alphabet, '=' only at the end.
std::optional<std::string> FromBase64(std::string_view text) {
  // Empty text is refused too, so a bare prefix counts as damaged.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Counts at most two trailing '='; an '=' anywhere else fails the alphabet check below.
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  // EVP_DecodeBlock writes three bytes for every quad, padding included, and returns that full
  // count, so the padding is taken off afterwards: "QQ==" decodes to 3 bytes, less 2, leaving 1.
  std::string bytes(text.size() / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

// Creates the key file with a new random key; when another process created
// one first, theirs stands.
void CreateKeyFile(const fs::path& key_file) {
  // The key exists only in this buffer and the temporary file, and is wiped on both the success
  // and the failure path.
  unsigned char key[kKeyBytes];
  if (RAND_bytes(key, sizeof key) != 1) {
    throw SecretError("no random bytes for a new machine key");
  }
  // A name of its own for each creator, so that none removes another's file.
  unsigned char tag[8];
  if (RAND_bytes(tag, sizeof tag) != 1) {
    throw SecretError("no random bytes for a new machine key");
  }
  // "new" followed by 16 hex digits from the 8 random bytes.
  std::string unique = "new";
  for (const unsigned char byte : tag) {
    unique += "0123456789abcdef"[byte >> 4];
    unique += "0123456789abcdef"[byte & 15];
  }
  // Named as the atomic writes name theirs, so that a creator killed before
  // it removed the file leaves nothing a later start does not tidy away.
  const fs::path temp = files::TemporaryFileFor(key_file, unique);
  try {
    files::WriteFileAtomically(
        temp, std::string_view(reinterpret_cast<char*>(key), sizeof key),
        fs::perms::owner_read | fs::perms::owner_write);
  } catch (const core::IoError& error) {
    OPENSSL_cleanse(key, sizeof key);
    throw SecretError(std::string("cannot create the machine key file: ") +
                      error.what());
  }
  OPENSSL_cleanse(key, sizeof key);
  // link refuses an existing target, so exactly one creator's key becomes the key file; errno is
  // saved before unlink can change it.
  const int linked = ::link(temp.c_str(), key_file.c_str());
  const int saved = errno;
  ::unlink(temp.c_str());
  // The temporary name is already gone either way. EEXIST means another process linked first, and
  // the constructor then reads that key.
  if (linked != 0 && saved != EEXIST) {
    throw SecretError("cannot create the machine key file " +
                      key_file.string() + ": " + std::strerror(saved));
  }
}

}  // namespace

// A non-empty QV_SECRET_KEY_FILE overrides the location; an empty one counts as unset.
fs::path DefaultKeyFile() {
  const char* configured = std::getenv("QV_SECRET_KEY_FILE");
  if (configured != nullptr && *configured != '\0') return fs::path(configured);
  return files::AppPath("SystemSet\\qvsecret.key");
}

bool IsProtected(std::string_view text) { return text.starts_with(kPrefix); }

SecretBox::SecretBox(const fs::path& key_file) {
  struct stat info {};
  // Only a missing file leads to creation; any other stat failure throws, so an unreadable key
  // file is never replaced. The second stat sees whichever key won in CreateKeyFile.
  if (::stat(key_file.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      throw SecretError("cannot read the machine key file " +
                        key_file.string() + ": " + std::strerror(errno));
    }
    CreateKeyFile(key_file);
    if (::stat(key_file.c_str(), &info) != 0) {
      throw SecretError("cannot read the machine key file " +
                        key_file.string());
    }
  }
  // Group and other permission bits are cleared from a key file that has any, including one made
  // outside this code.
  if ((info.st_mode & 077) != 0 && ::chmod(key_file.c_str(), 0600) != 0) {
    throw SecretError("cannot make the machine key file private: " +
                      key_file.string());
  }
  std::string bytes;
  try {
    // Read with a limit of 4096 bytes; the result must be exactly kKeyBytes long or the
    // constructor throws, and the buffer is wiped either way.
    bytes = files::ReadFile(key_file, 4096);
  } catch (const core::IoError& error) {
    throw SecretError(std::string("cannot read the machine key file: ") +
                      error.what());
  }
  if (bytes.size() != kKeyBytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    throw SecretError("the machine key file does not hold a key: " +
                      key_file.string());
  }
  std::memcpy(key_, bytes.data(), kKeyBytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

SecretBox::~SecretBox() { OPENSSL_cleanse(key_, sizeof key_); }

std::string SecretBox::Protect(std::string_view plain) const {
  // sealed holds a 12-byte nonce, then ciphertext as long as plain (GCM adds no padding), then a
  // 16-byte tag. For 5 plain bytes that is 33 bytes, 44 Base64 characters, and 49 with the prefix.
  std::string sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // A fresh random nonce each call, so protecting the same text twice gives different results; it
  // is the IV passed to init.
  if (RAND_bytes(out, kNonceBytes) != 1) throw SecretError("no random nonce");
  Cipher context = NewCipher();
  int length = 0;
  // The final step writes no bytes here, because the update already produced all plain.size()
  // ciphertext bytes; the tag is fetched only after it.
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_,
                         out) != 1 ||
      EVP_EncryptUpdate(context.get(), out + kNonceBytes, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + kNonceBytes + length, &length) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          out + kNonceBytes + plain.size()) != 1) {
    throw SecretError("cannot protect a setting");
  }
  return std::string(kPrefix) + Base64(out, sealed.size());
}

std::string SecretBox::Unprotect(std::string_view text) const {
  // Text without the prefix passes through unchanged, so callers may hand over clear and protected
  // values alike.
  if (!IsProtected(text)) return std::string(text);
  const std::optional<std::string> sealed =
      FromBase64(text.substr(kPrefix.size()));
  // Anything shorter than nonce plus tag, 28 bytes, cannot be a sealed value; an empty plain text
  // seals to exactly 28.
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes)
    throw SecretError(kDamaged);
  const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
  const std::size_t size = sealed->size() - kNonceBytes - kTagBytes;
  std::string plain(size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  Cipher context = NewCipher();
  int length = 0;
  unsigned char tag[kTagBytes];
  // The tag is the last 16 bytes, after the size ciphertext bytes; it is set before DecryptFinal,
  // the step that checks it.
  std::memcpy(tag, in + kNonceBytes + size, kTagBytes);
  const bool opened =
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_, in) ==
          1 &&
      EVP_DecryptUpdate(context.get(), out, &length, in + kNonceBytes,
                        static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                          tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
  // Update has already written unverified plaintext into plain, so it is wiped before the throw. A
  // wrong key and altered text fail alike.
  if (!opened) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw SecretError(kDamaged);
  }
  return plain;
}

std::string ReadSecret(files::IniFile& ini, std::string_view section,
                       std::string_view key, std::string_view default_value,
                       const SecretBox& box) {
  // A missing key gives the default as it stands, neither encrypted nor written.
  if (!ini.ValueExists(section, key)) return std::string(default_value);
  const std::string stored = ini.ReadString(section, key, "");
  // Protected values are decrypted; a SecretError from a damaged value or another machine's key
  // reaches the caller.
  if (IsProtected(stored)) return box.Unprotect(stored);
  // A clear non-empty value is returned as read and also rewritten in protected form, so the next
  // read finds it sealed; an empty value stays as it is.
  if (!stored.empty()) {
    try {
      ini.WriteString(section, key, box.Protect(stored));
    } catch (const core::IoError&) {
      // A read-only settings file keeps the clear value; it is protected on
      // the next read that can write.
    }
  }
  return stored;
}

void WriteSecret(files::IniFile& ini, std::string_view section,
                 std::string_view key, std::string_view plain,
                 const SecretBox& box) {
  // Always protects, even an empty value, with a new nonce each time.
  ini.WriteString(section, key, box.Protect(plain));
}

}  // namespace platform::secret
