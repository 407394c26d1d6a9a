/*
 * Lists the CUPS destinations by asking the default server once and copying each name out before
 * the whole list is freed.
 */
#include "platform/print/printer_list.h"

#include <cups/cups.h>

namespace platform::print {

std::vector<std::string> InstalledPrinters() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (dests[i].name == nullptr) continue;
    std::string name = dests[i].name;
    // An instance of a queue gets its own entry, e.g. queue pxqt with instance draft gives
    // "pxqt/draft".
    if (dests[i].instance != nullptr)
      name += "/" + std::string(dests[i].instance);
    names.push_back(std::move(name));
  }
  cupsFreeDests(count, dests);
  return names;
}

}  // namespace platform::print
