// The one export of libCrcLib.so. Only getcrc32 leaves the library (see
// crclib.map); nothing but C crosses its boundary.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "crclib/crc32.h"
#include "platform/ui/notify.h"

// Shows `data` (a text ending in a zero byte) in a message box captioned
// "test", then returns the CRC of its first `count` bytes. Without a display
// the text goes to standard error and the call does not wait. A negative
// count checksums nothing; a null `data` gives 0.
extern "C" [[gnu::visibility("default")]] std::uint32_t getcrc32(
    const char* data, std::int32_t count) noexcept {
  try {
    if (data == nullptr) return 0;
    platform::ui::NotifyUser("test", std::string_view(data, std::strlen(data)));
    return count > 0 ? crclib::Crc32(data, static_cast<std::size_t>(count)) : 0;
  } catch (...) {
    return 0;
  }
}
