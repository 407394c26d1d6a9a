#include "gateway/server/log_mask.h"

#include <algorithm>
#include <pugixml.hpp>

#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gateway::server {
namespace {

using platform::text::GbkText;

std::string GateCode(const GbkText& line) {
  std::string code(line.view().substr(0, 4));
  while (!code.empty() && static_cast<unsigned char>(code.back()) <= ' ')
    code.pop_back();
  return platform::text::ToUpperAscii(code);
}

// Overwrites bytes [first, first + count) of `line` (0-based) with '*'.
void Blot(GbkText& line, std::size_t first, std::size_t count) {
  std::string bytes = line.bytes();
  if (first >= bytes.size()) return;
  count = std::min(count, bytes.size() - first);
  bytes.replace(first, count, std::string(count, '*'));
  line = GbkText(std::move(bytes));
}

bool IsTabletKind(std::string_view dev) {
  return dev == "ipad" || dev == "iphone" || dev == "ipadhd" ||
         dev == "ipadwait";
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

void MaskPassNodes(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child;
       child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    for (pugi::xml_attribute attr = child.first_attribute(); attr;
         attr = attr.next_attribute()) {
      if (std::string_view(attr.name()) == "pass") attr.set_value(kMask.data());
    }
    if (std::string_view(child.name()) == "pass") {
      child.text().set(kMask.data());
    } else {
      MaskPassNodes(child);
    }
  }
}

}  // namespace

GateLines MaskGateLines(const GateLines& lines) {
  GateLines masked = lines;
  if (masked.empty()) return masked;
  const std::string code = GateCode(masked.front());
  if (code == "DL" && masked.size() >= 2) {
    GbkText& line = masked[1];
    if (line.size() >= 24) {
      Blot(line, 16, 8);
    } else {
      Blot(line, line.size() > 8 ? line.size() - 8 : 0, 8);
    }
  } else if (code == "ZTDK" && masked.size() >= 3) {
    Blot(masked[2], 0, 10);
  }
  return masked;
}

std::string MaskRequestText(std::string_view request_text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(request_text.data(), request_text.size(),
                      gateway::data::kXmlParseOptions | pugi::parse_declaration,
                      pugi::encoding_utf8);
  const pugi::xml_node root = doc.document_element();
  if (!parsed || !root) {
    std::size_t cut = request_text.find("<vorlink");
    cut = cut == std::string_view::npos ? 0 : request_text.find('>', cut);
    const std::size_t keep = cut == std::string_view::npos ? 0 : cut + 1;
    return std::string(request_text.substr(0, keep)) + " ...(" +
           std::to_string(request_text.size()) + " bytes)";
  }

  std::string cmd = root.attribute("cmd").value();
  if (IsTabletKind(root.attribute("dev").value())) {
    const std::string uid(
        platform::text::TrimSpaceAndControls(root.attribute("UID").value()));
    cmd = gateway::protocol::UnscrambleStr(gateway::protocol::DecodeBase64(cmd),
                                           platform::text::ToGbk(uid).bytes());
  } else {
    cmd = platform::text::ToLowerAscii(cmd);
  }
  if (cmd == "login") {
    const pugi::xml_node data = root.find_child(
        [](pugi::xml_node node) { return node.type() == pugi::node_element; });
    pugi::xml_node password = gateway::data::GetXmlChildNode(data, 2);
    if (password.type() == pugi::node_element) {
      password.text().set(kMask.data());
    } else if (password) {
      password.set_value(kMask.data());
    }
  }
  MaskPassNodes(root);

  StringWriter writer;
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration,
           pugi::encoding_utf8);
  return writer.text;
}

}  // namespace gateway::server
