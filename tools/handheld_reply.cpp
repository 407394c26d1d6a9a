/*
 * Parses UTF-8 vorlink replies with pugixml and reads their data element. JudgeReply decides
 * refusal from the error and successful children. ReadableReply renders each data child through
 * ChildLine, and ReplyValue pulls out one child's text. DecodeBase64Gbk checks the text with
 * IsBase64, decodes it with OpenSSL's EVP_DecodeBlock, trims the padding bytes and converts the
 * GBK result, giving nullopt on any failure.
 */
#include "tools/handheld_reply.h"

#include <openssl/evp.h>

#include <cstring>
#include <exception>
#include <pugixml.hpp>

#include "platform/text/cp936.h"

namespace tools {
namespace {

// The reply's data element; empty when the text is no vorlink document.
pugi::xml_node DataOf(const pugi::xml_document& doc) {
  return doc.child("vorlink").child("data");
}

bool Parse(pugi::xml_document& doc, std::string_view reply_utf8) {
  return doc.load_buffer(reply_utf8.data(), reply_utf8.size(),
                         pugi::parse_default, pugi::encoding_utf8);
}

bool IsBase64(std::string_view text) {
  // Only whole groups of four characters pass, so a 6-character string fails before any character
  // is looked at.
  if (text.empty() || text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
    // '=' is allowed only in the last two positions: i + 2 >= size holds just for indices size-2
    // and size-1.
    const bool padding = c == '=' && i + 2 >= text.size();
    if (!letter && !padding) return false;
  }
  return true;
}

std::string AttributesText(pugi::xml_node node) {
  std::string text;
  for (const pugi::xml_attribute attribute : node.attributes()) {
    if (!text.empty()) text += ' ';
    text += std::string(attribute.name()) + "=" + attribute.value();
  }
  return text;
}

// "name: text [attributes]" of one child of `data`, decoded where the
// protocol sends Base64.
std::string ChildLine(pugi::xml_node child) {
  std::string value = child.text().get();
  const std::string name = child.name();
  if (name == "msg" || name == "print" || name == "html") {
    // When the text is not valid Base64 or decodes to bytes that are not GBK, the raw text is
    // shown instead.
    if (const auto decoded = DecodeBase64Gbk(value)) {
      value = *decoded + "  (Base64)";
    }
  }
  std::string line = name;
  if (!value.empty()) line += ": " + value;
  const std::string attributes = AttributesText(child);
  if (!attributes.empty()) line += "  [" + attributes + "]";
  // Elements holding elements (sellout, opt ...) show their children too.
  for (const pugi::xml_node grand : child.children()) {
    if (grand.type() != pugi::node_element) continue;
    line += "\n      " + std::string(grand.name());
    const std::string text = grand.text().get();
    if (!text.empty()) line += ": " + text;
    const std::string grand_attributes = AttributesText(grand);
    if (!grand_attributes.empty()) line += "  [" + grand_attributes + "]";
  }
  return line;
}

}  // namespace

ReplyVerdict JudgeReply(std::string_view reply_utf8) {
  pugi::xml_document doc;
  ReplyVerdict verdict;
  if (!Parse(doc, reply_utf8) || !DataOf(doc)) {
    verdict.refused = true;
    verdict.describe = "no vorlink reply";
    return verdict;
  }
  const pugi::xml_node data = DataOf(doc);
  verdict.refused =
      std::strcmp(data.child("error").text().get(), "errorflag") == 0 ||
      std::strcmp(data.child("successful").text().get(), "0") == 0;
  if (verdict.refused) verdict.describe = data.child("describe").text().get();
  return verdict;
}

std::string ReadableReply(std::string_view reply_utf8) {
  pugi::xml_document doc;
  if (!Parse(doc, reply_utf8) || !DataOf(doc)) {
    return "  (no vorlink reply) " + std::string(reply_utf8);
  }
  // JudgeReply parses the same text a second time on its own.
  const ReplyVerdict verdict = JudgeReply(reply_utf8);
  if (verdict.refused) return "  refused: " + verdict.describe;
  std::string text = "  ok";
  for (const pugi::xml_node child : DataOf(doc).children()) {
    if (child.type() != pugi::node_element) continue;
    text += "\n    " + ChildLine(child);
  }
  return text;
}

std::string ReplyValue(std::string_view reply_utf8, std::string_view name) {
  pugi::xml_document doc;
  if (!Parse(doc, reply_utf8)) return {};
  // When the reply parsed but has no data element, the chained lookups on empty pugixml nodes give
  // "".
  return DataOf(doc).child(std::string(name).c_str()).text().get();
}

std::optional<std::string> DecodeBase64Gbk(std::string_view base64) {
  if (!IsBase64(base64)) return std::nullopt;
  // Four characters hold three bytes, so 8 characters reserve 6; with padding this is an upper
  // bound.
  std::string bytes(base64.size() / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size()));
  if (length < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(length);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) {
    --size;
  }
  bytes.resize(size);
  try {
    // The strict conversion throws on bytes that are not valid GBK, and that is turned into
    // nullopt.
    return platform::text::FromGbkStrict(platform::text::GbkText(bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tools
