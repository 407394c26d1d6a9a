/*
 * Asks CUPS for its default destination and returns its name only when IsQueueName accepts it,
 * freeing the destination in every case.
 */
#include "platform/print/default_printer.h"

#include <cups/cups.h>

#include "platform/print/print_sink.h"

namespace platform::print {

std::optional<std::string> DefaultPrinterQueue() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  std::optional<std::string> queue;
  if (dest != nullptr && dest->name != nullptr && IsQueueName(dest->name)) {
    queue = dest->name;
  }
  cupsFreeDests(dest != nullptr ? 1 : 0, dest);
  return queue;
}

}  // namespace platform::print
