#include "gateway/protocol/pda_request.h"

#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace gateway::protocol {
namespace {

using platform::text::GbkText;

constexpr std::string_view kErrorFlag = "errorflag";
constexpr std::string_view kFailText = "操作异常，请检查后重试！";
constexpr std::size_t kDescribeHeadBytes = 40;

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// pugixml writes a control character of a text or a value as "&#NN;" (two
// digits; an '&' of the text itself is always written "&amp;"), which XML
// 1.0 forbids but for tab, line feed and carriage return. The length of such
// a reference at `at` of `text`, 0 when there is none.
std::size_t ForbiddenControlReference(const std::string& text, std::size_t at) {
  if (text.compare(at, 2, "&#") != 0 || at + 4 >= text.size() ||
      text[at + 4] != ';') {
    return 0;
  }
  const char tens = text[at + 2];
  const char ones = text[at + 3];
  if (tens < '0' || tens > '3' || ones < '0' || ones > '9') return 0;
  const int code = (tens - '0') * 10 + (ones - '0');
  if (code >= 32 || code == '\t' || code == '\n' || code == '\r') return 0;
  return 5;
}

// A byte of a number, a code or a name that a blank must not split: an ASCII
// letter or digit, or one of "*._-" (a masked pay code, an amount).
bool IsWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || c == '*' || c == '.' || c == '_' ||
         c == '-';
}

// Where the blank of a long describe goes: after the head of `head` bytes,
// or, when that would split a word of single-byte characters that begins
// after the text's start, before that word. Walks whole characters, so that
// a trail byte in the ASCII range is not taken for a letter.
std::size_t DescribeBreak(std::string_view gbk, std::size_t head) {
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < head;) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < gbk.size()) {
      in_word = false;
      i += 2;
      continue;
    }
    if (!IsWordByte(gbk[i])) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      word_start = i;
    }
    ++i;
  }
  if (!in_word || word_start == 0 || head >= gbk.size() ||
      !IsWordByte(gbk[head])) {
    return head;
  }
  return word_start;
}

void RemoveChildren(pugi::xml_node node) {
  while (node.first_child()) node.remove_child(node.first_child());
}

}  // namespace

std::string PlaceOf(std::string_view socket_address,
                    std::string_view named_address) {
  if (named_address == socket_address) return std::string(socket_address);
  return std::string(socket_address) + " " + std::string(named_address);
}

std::string_view SocketAddressOf(std::string_view place) {
  return place.substr(0, place.find(' '));
}

PdaRequest::PdaRequest(std::string_view peer_ip)
    : FPeerIP(peer_ip), place(peer_ip) {}

void PdaRequest::StartReply() {
  FReplyDoc.reset();
  pugi::xml_node declaration = FReplyDoc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  if (!FReplyEncoding.empty()) {
    declaration.append_attribute("encoding") = FReplyEncoding.c_str();
  }
  pugi::xml_node root = FReplyDoc.append_child("vorlink");
  root.append_attribute("ack") = "1";
  root.append_attribute("cmd") = "ack";
  FReplyData = root.append_child("data");
}

void PdaRequest::WriteReply(pugi::xml_node reply_data) {
  pugi::xml_node root = FReplyDoc.document_element();
  if (reply_data && root) {
    const bool error_reply =
        reply_data.first_child().text().as_string() == kErrorFlag;
    root.attribute("ack") = "0";
    if (!error_reply) {
      root.attribute("cmd") = FRawCmd.c_str();
    } else {
      FTablet = false;  // an error is never scrambled
    }
  }
  StringWriter writer;
  FReplyDoc.save(writer, "", pugi::format_raw | pugi::format_no_declaration,
                 pugi::encoding_utf8);
  std::string text;
  text.reserve(writer.text.size() + 4);
  for (std::size_t i = 0; i < writer.text.size(); ++i) {
    if (writer.text.compare(i, 2, "?>") == 0 && i > 0 &&
        writer.text[i - 1] == '"') {
      text += ' ';
    }
    if (const std::size_t length = ForbiddenControlReference(writer.text, i)) {
      text += ' ';
      i += length - 1;
      continue;
    }
    text += writer.text[i];
  }
  if (FCmd == "query" && FTablet) {
    const GbkText gbk = platform::text::ToGbk(text);
    FReplyText = EncodeBase64(ScrambleStr(
                     gbk.bytes(), platform::text::ToGbk(FUid).bytes())) +
                 "</vorlink>";
  } else {
    FReplyText = std::move(text);
  }
}

std::string PdaRequest::GetReplyText() const {
  const std::string& in = FReplyText;
  std::string out;
  out.reserve(in.size());
  auto blanks_then_tag = [&in](std::size_t at, std::size_t blanks) {
    if (at + blanks >= in.size()) return false;
    for (std::size_t k = 0; k < blanks; ++k) {
      if (in[at + k] != ' ') return false;
    }
    return in[at + blanks] == '<';
  };
  std::size_t i = 0;
  while (i < in.size()) {
    if (blanks_then_tag(i, 9)) {
      i += 9;
    } else if (blanks_then_tag(i, 6)) {
      i += 6;
    } else if (blanks_then_tag(i, 3)) {
      i += 3;
    }
    if (i < in.size()) out += in[i++];
  }
  return out;
}

pugi::xml_node PdaRequest::AddErrorReply(pugi::xml_node reply_data,
                                         std::string_view message) {
  // `message` may be a view of FSummary itself: copy it before replacing it.
  const std::string text(message);
  FSummary = text;
  // The handheld breaks a long text after its first 40 bytes, where a blank
  // is put (after 39 when byte 40 begins a double-byte character); the rest
  // follows whole (the back-end's own refusal included). A number or code
  // that the blank would split (a bill number, a masked pay code) is kept
  // whole: the blank goes before it, or, when a blank stands there already,
  // that one is the break.
  std::string describe = text;
  const GbkText gbk = platform::text::ToGbk(text);
  if (gbk.size() >= kDescribeHeadBytes) {
    const GbkText head = platform::text::CopyGbk(gbk, 1, kDescribeHeadBytes);
    const std::size_t cut = DescribeBreak(gbk.view(), head.size());
    if (cut == head.size() || gbk.bytes()[cut - 1] != ' ') {
      describe = platform::text::FromGbk(GbkText(gbk.bytes().substr(0, cut))) +
                 " " +
                 platform::text::FromGbk(GbkText(gbk.bytes().substr(cut)));
    }
  }
  RemoveChildren(reply_data);
  gateway::data::AddXmlChild(reply_data, "error", kErrorFlag);
  gateway::data::AddXmlChild(reply_data, "ackcommand", FCmd);
  gateway::data::AddXmlChild(reply_data, "successful", "0");
  gateway::data::AddXmlChild(reply_data, "code", "");
  gateway::data::AddXmlChild(reply_data, "describe", describe);
  return reply_data;
}

pugi::xml_node PdaRequest::AddFailReply(pugi::xml_node reply_data, int code) {
  FSummary = std::string(kFailText) + FCmd;
  RemoveChildren(reply_data);
  gateway::data::AddXmlChild(reply_data, "error", kErrorFlag);
  gateway::data::AddXmlChild(reply_data, "ackcommand", FCmd);
  gateway::data::AddXmlChild(reply_data, "successful", code != 0 ? "0" : "1");
  gateway::data::AddXmlChild(reply_data, "code", std::to_string(code));
  gateway::data::AddXmlChild(reply_data, "describe", kFailText);
  return reply_data;
}

}  // namespace gateway::protocol
