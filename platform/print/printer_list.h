// The printers installed on this computer, as CUPS lists its destinations.
// Any thread; may ask the CUPS server, which takes at most a few seconds.
#pragma once

#include <string>
#include <vector>

namespace platform::print {

// The names of the CUPS destinations in the order CUPS gives them (instances
// as "queue/instance"); empty without a CUPS server.
std::vector<std::string> InstalledPrinters();

}  // namespace platform::print
