#include "backoffice/common/data/bill_guid.h"

#include <openssl/rand.h>
#include <uuid/uuid.h>

#include "platform/text/ascii_case.h"

namespace backoffice::common {

std::string NewGuidText() {
  uuid_t uuid;
  // OpenSSL's generator draws from the kernel only to seed itself, where
  // libuuid asks it (and the process ids) for every GUID; an order makes
  // several. The result is the same random (version 4) GUID.
  if (RAND_bytes(uuid, sizeof uuid) == 1) {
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
