// Reading a gateway reply (vorlink XML as UTF-8): whether the request was
// refused, the refusal's text, and a readable rendering for people. Pure;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tools {

struct ReplyVerdict {
  bool refused = false;  // an error reply, or no XML at all
  std::string describe;  // the refusal's text (`describe`)
};

// The verdict of `reply_utf8`: refused when it does not parse, when its data
// element is an error reply (`error` "errorflag") or carries `successful`
// "0".
ReplyVerdict JudgeReply(std::string_view reply_utf8);

// The reply as indented lines: "ok" or "refused: <describe>", then one line
// per child of `data`, "name: text [attr=value ...]"; a Base64 `msg`, `print`
// or `html` is shown decoded (GBK bytes as UTF-8). Text that is no XML is
// shown as it is.
std::string ReadableReply(std::string_view reply_utf8);

// The text of the child `name` of the reply's data element ("" when none).
std::string ReplyValue(std::string_view reply_utf8, std::string_view name);

// `base64` decoded and its GBK bytes taken as UTF-8; nullopt when the text is
// no standard Base64 or the bytes are no GBK text.
std::optional<std::string> DecodeBase64Gbk(std::string_view base64);

}  // namespace tools
