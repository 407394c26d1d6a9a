// This computer's default printer: the default destination of CUPS (the
// user's lpoptions, $PRINTER or $LPDEST, else the server's default). Any
// thread; may ask the CUPS server, which takes at most a few seconds.
#pragma once

#include <optional>
#include <string>

namespace platform::print {

// The default CUPS queue's name; nullopt when there is none or it is no
// plain queue name (IsQueueName).
std::optional<std::string> DefaultPrinterQueue();

}  // namespace platform::print
