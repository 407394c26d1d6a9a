#include "gateway/protocol/request_file_name.h"

#include "platform/text/control_bytes.h"

namespace gateway::protocol {

bool IsPlainNamePart(std::string_view part) {
  if (part.empty() || part.find("..") != std::string_view::npos) return false;
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '/' || c == ':') {
      return false;
    }
  }
  return true;
}

std::string RefusedNameText(std::string_view what, std::string_view part) {
  return std::string(what) + "无效：" + platform::text::BlankControlBytes(part);
}

}  // namespace gateway::protocol
