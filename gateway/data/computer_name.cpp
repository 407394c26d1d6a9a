#include "gateway/data/computer_name.h"

#include "platform/proc/computer_name.h"

namespace gateway::data {

std::string GetComputerNameStr(std::string_view override_name) {
  // The original read the name into a 21-byte buffer and got nothing when the
  // name did not fit.
  constexpr std::size_t kMaxLength = 20;
  std::string name = platform::proc::ComputerName(override_name);
  if (name.size() > kMaxLength) return "";
  return name;
}

}  // namespace gateway::data
