/*
 * Makes copies of handheld traffic that are safe to log. MaskGateLines blots fixed byte ranges in
 * lines of "DL" and "ZTDK" gate messages. MaskRequestText parses a request as XML, works out its
 * command (unscrambling it for tablet devices), masks the third data child of a login plus pass
 * attributes and secret elements below the root, and writes the document back on one line without
 * declaration. Text that does not parse becomes a summary of its length and any UID and cmd values
 * readable from the root start tag.
 */
#include "gateway/server/log_mask.h"

#include <algorithm>
#include <optional>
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

// First four bytes with trailing blanks and controls trimmed, upper-cased: "dl  12" gives "DL".
std::string GateCode(const GbkText& line) {
  std::string code(line.view().substr(0, 4));
  while (!code.empty() && static_cast<unsigned char>(code.back()) <= ' ')
    code.pop_back();
  return platform::text::ToUpperAscii(code);
}

// Overwrites bytes [first, first + count) of `line` (0-based) with '*'.
void Blot(GbkText& line, std::size_t first, std::size_t count) {
  // A start past the end changes nothing; the count is clipped, so first 8 and count 8 on a
  // 10-byte line blots bytes 8 and 9.
  std::string bytes = line.bytes();
  if (first >= bytes.size()) return;
  count = std::min(count, bytes.size() - first);
  bytes.replace(first, count, std::string(count, '*'));
  line = GbkText(std::move(bytes));
}

// Exact lowercase matches only; these devices send a scrambled command.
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

// Elements whose text is a secret: card passwords, and the customer's
// payment code (`codepay`) and coupon code (`co_check`, `co_cut`).
bool IsSecretElement(std::string_view name) {
  return name == "pass" || name == "code" || name == "co";
}

// Starts at the children, so the node's own attributes stay; a secret element's text is replaced
// and its descendants are not visited.
void MaskPassNodes(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child;
       child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    for (pugi::xml_attribute attr = child.first_attribute(); attr;
         attr = attr.next_attribute()) {
      if (std::string_view(attr.name()) == "pass") attr.set_value(kMask.data());
    }
    if (IsSecretElement(child.name())) {
      child.text().set(kMask.data());
    } else {
      MaskPassNodes(child);
    }
  }
}

// The longest attribute value of an unparsed request that is shown.
constexpr std::size_t kLongestShownValue = 64;

// Bytes that may be part of an attribute name: not a delimiter, blank or control.
bool IsNameByte(char c) {
  return c != '=' && c != '>' && c != '/' && c != '<' &&
         static_cast<unsigned char>(c) > ' ';
}

// The value of attribute `name` in the start tag that `tag` begins with
// (after "<vorlink"), read up to the tag's end or the text's: nullopt unless
// it is there whole, short and without control bytes.
std::optional<std::string_view> StartTagAttribute(std::string_view tag,
                                                  std::string_view name) {
  // Walks name="value" pairs in order; a malformed pair (no '=', unquoted value, unclosed quote)
  // ends the search, even if `name` comes later. For ` cmd="a" UID="U1"` and UID, cmd is skipped
  // and "U1" returned.
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < tag.size() && static_cast<unsigned char>(tag[at]) <= ' ') ++at;
  };
  for (;;) {
    skip_blanks();
    const std::size_t name_start = at;
    while (at < tag.size() && IsNameByte(tag[at])) ++at;
    const std::string_view found = tag.substr(name_start, at - name_start);
    skip_blanks();
    if (found.empty() || at >= tag.size() || tag[at] != '=')
      return std::nullopt;
    ++at;
    skip_blanks();
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) {
      return std::nullopt;
    }
    const char quote = tag[at++];
    const std::size_t end = tag.find(quote, at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = tag.substr(at, end - at);
    at = end + 1;
    if (found != name) continue;
    // Over 64 bytes or holding a control byte or DEL: the value is not shown at all.
    if (value.size() > kLongestShownValue ||
        std::any_of(value.begin(), value.end(), [](char c) {
          return static_cast<unsigned char>(c) < ' ' || c == 0x7F;
        })) {
      return std::nullopt;
    }
    return value;
  }
}

// An unparsed request as the log shows it: its length, and its UID and
// command where they can be read.
std::string UnparsedRequestText(std::string_view request_text) {
  std::string text =
      "(" + std::to_string(request_text.size()) + " bytes, not parsed)";
  const std::size_t root = request_text.find("<vorlink");
  if (root == std::string_view::npos) return text;
  // Skips the 8 bytes of "<vorlink"; the tag runs to the first '>' or the text's end.
  std::string_view tag = request_text.substr(root + 8);
  tag = tag.substr(0, std::min(tag.find('>'), tag.size()));
  for (const std::string_view name : {"UID", "cmd"}) {
    if (const auto value = StartTagAttribute(tag, name)) {
      text += " " + std::string(name) + "=\"" + std::string(*value) + "\"";
    }
  }
  return text;
}

}  // namespace

GateLines MaskGateLines(const GateLines& lines) {
  GateLines masked = lines;
  if (masked.empty()) return masked;
  const std::string code = GateCode(masked.front());
  if (code == "DL" && masked.size() >= 2) {
    GbkText& line = masked[1];
    // DL: a line of 24 or more bytes loses bytes 16 to 23, a shorter one its last 8 bytes (bytes
    // 12 to 19 of a 20-byte line), or all of it when 8 bytes or fewer.
    if (line.size() >= 24) {
      Blot(line, 16, 8);
    } else {
      Blot(line, line.size() > 8 ? line.size() - 8 : 0, 8);
    }
  } else if (code == "ZTDK" && masked.size() >= 3) {
    // ZTDK: the third line's first 10 bytes.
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
  if (!parsed || !root) return UnparsedRequestText(request_text);

  std::string cmd = root.attribute("cmd").value();
  // A tablet's cmd is base64, scrambled with the GBK bytes of its trimmed UID; other commands are
  // lowercased so "LOGIN" also matches.
  if (IsTabletKind(root.attribute("dev").value())) {
    const std::string uid(
        platform::text::TrimSpaceAndControls(root.attribute("UID").value()));
    cmd = gateway::protocol::UnscrambleStr(gateway::protocol::DecodeBase64(cmd),
                                           platform::text::ToGbk(uid).bytes());
  } else {
    cmd = platform::text::ToLowerAscii(cmd);
  }
  if (cmd == "login") {
    // The data node is the root's first element child.
    const pugi::xml_node data = root.find_child(
        [](pugi::xml_node node) { return node.type() == pugi::node_element; });
    pugi::xml_node password = gateway::data::GetXmlChildNode(data, 2);
    // An element gets its text replaced; any other node present gets its value replaced.
    if (password.type() == pugi::node_element) {
      password.text().set(kMask.data());
    } else if (password) {
      password.set_value(kMask.data());
    }
  }
  MaskPassNodes(root);

  StringWriter writer;
  // Raw format keeps the logged request on one line.
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration,
           pugi::encoding_utf8);
  return writer.text;
}

}  // namespace gateway::server
