#include "backoffice/common/data/bill_guid.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <uuid/uuid.h>

#include <cstring>
#include <mutex>

#include "platform/text/ascii_case.h"

namespace backoffice::common {
namespace {

// Random bytes for GUIDs, drawn from OpenSSL 32 GUIDs at a time: each draw
// also asks the kernel for the process id, and an order makes several GUIDs.
// A forked child starts without the parent's bytes.
struct GuidBytes {
  unsigned char bytes[32 * sizeof(uuid_t)];
  std::size_t used = sizeof bytes;
};

thread_local GuidBytes guid_bytes;

void ForgetGuidBytes() { guid_bytes.used = sizeof guid_bytes.bytes; }

bool NextRandomGuid(uuid_t uuid) {
  static std::once_flag registered;
  std::call_once(registered,
                 [] { ::pthread_atfork(nullptr, nullptr, ForgetGuidBytes); });
  GuidBytes& pool = guid_bytes;
  if (pool.used == sizeof pool.bytes) {
    if (RAND_bytes(pool.bytes, sizeof pool.bytes) != 1) return false;
    pool.used = 0;
  }
  std::memcpy(uuid, pool.bytes + pool.used, sizeof(uuid_t));
  // Bytes once given are not kept.
  OPENSSL_cleanse(pool.bytes + pool.used, sizeof(uuid_t));
  pool.used += sizeof(uuid_t);
  return true;
}

}  // namespace

std::string NewGuidText() {
  uuid_t uuid;
  // OpenSSL's generator draws from the kernel only to seed itself, where
  // libuuid asks it (and the process ids) for every GUID. The result is the
  // same random (version 4) GUID.
  if (NextRandomGuid(uuid)) {
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
  } else {
    uuid_generate_random(uuid);
  }
  char text[37];
  uuid_unparse_upper(uuid, text);
  return "{" + std::string(text) + "}";
}

bool NewGuidString(std::string_view old_guid, std::string& new_guid) {
  constexpr int kAttempts = 51;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string guid = NewGuidText();
    // The same GUID may be stored in lower case by another program.
    if (!platform::text::EqualsIgnoringAsciiCase(guid, old_guid)) {
      new_guid = std::move(guid);
      return true;
    }
  }
  return false;
}

}  // namespace backoffice::common
