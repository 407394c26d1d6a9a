/*
 * Builds the error-reply text for a refused file-name value, with the value's control bytes
 * blanked.
 */
#include "gateway/protocol/request_file_name.h"

#include "platform/text/control_bytes.h"

namespace gateway::protocol {

std::string RefusedNameText(std::string_view what, std::string_view part) {
  return std::string(what) + "无效：" + platform::text::BlankControlBytes(part);
}

}  // namespace gateway::protocol
