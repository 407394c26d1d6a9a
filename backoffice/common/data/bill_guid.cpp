#include "backoffice/common/data/bill_guid.h"

#include <uuid/uuid.h>

#include "platform/text/ascii_case.h"

namespace backoffice::common {

std::string NewGuidText() {
  uuid_t uuid;
  uuid_generate_random(uuid);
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
