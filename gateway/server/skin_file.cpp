/*
 * Rewrites a skin file stored as Base64 of text scrambled with key. It sets the <CompID> contents
 * to the store number and adds or removes <UpdatePicNum>999</UpdatePicNum> depending on whether a
 * store is given. It then cuts bytes after </ZenopPadDlg> and writes back, scrambled and encoded,
 * only when something changed. Read, decode and write errors give kFailed, as does text that does
 * not start with '<' after blanks.
 */
#include "gateway/server/skin_file.h"

#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/files/atomic_file.h"

namespace gateway::server {
namespace {

constexpr std::string_view kCompOpen = "<CompID>";
constexpr std::string_view kCompClose = "</CompID>";
constexpr std::string_view kPicNum = "<UpdatePicNum>";
constexpr std::string_view kPicNum999 = "<UpdatePicNum>999</UpdatePicNum>";
constexpr std::string_view kRootClose = "</ZenopPadDlg>";

}  // namespace

SkinRewrite RewriteSkinFile(const std::filesystem::path& file,
                            std::int64_t store_no, std::string_view key) {
  std::string text;
  try {
    const std::string content = platform::files::ReadFile(file);
    text = gateway::protocol::UnscrambleStr(
        gateway::protocol::DecodeBase64(content), key);
  } catch (const std::exception&) {
    return SkinRewrite::kFailed;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '<')
    return SkinRewrite::kFailed;

  const std::string store = std::to_string(store_no);
  // This is taken before any insert, so the insert (store given) and the removal (store 0) never
  // both act.
  const bool had_pic_num = text.find(kPicNum) != std::string::npos;
  bool changed = false;
  // A store gets <UpdatePicNum>999</UpdatePicNum> after </CompID>.
  if (store_no != 0 && !had_pic_num) {
    const std::size_t close = text.find(kCompClose);
    if (close != std::string::npos) {
      // The tag goes right after the first </CompID>, so the position of </CompID> found below is
      // unchanged.
      text.insert(close + kCompClose.size(), kPicNum999);
      changed = true;
    }
  }
  // <CompID> holds the store number.
  const std::size_t open = text.find(kCompOpen);
  const std::size_t close = text.find(kCompClose);
  if (open != std::string::npos && close != std::string::npos &&
      close >= open) {
    const std::size_t from = open + kCompOpen.size();
    if (text.compare(from, close - from, store) != 0) {
      // For example, store 37 with <CompID>5</CompID> gives <CompID>37</CompID>; store 0 writes
      // "0".
      text.replace(from, close - from, store);
      changed = true;
    }
  }
  // Without a store, every <UpdatePicNum>999</UpdatePicNum> goes.
  if (had_pic_num && store_no == 0) {
    // After an erase the search restarts at the same offset, where the following text now sits.
    for (std::size_t at = text.find(kPicNum999); at != std::string::npos;
         at = text.find(kPicNum999, at)) {
      text.erase(at, kPicNum999.size());
      changed = true;
    }
  }
  // Files with nothing to change are not rewritten.
  if (!changed) return SkinRewrite::kUnchanged;
  // Whatever follows the closing root tag goes (at most 255 bytes).
  const std::size_t root_close = text.find(kRootClose);
  if (root_close != std::string::npos) {
    const std::size_t end = root_close + kRootClose.size();
    // A tail of 300 bytes loses only the first 255, leaving 45.
    if (text.size() - end <= 255)
      text.resize(end);
    else
      text.erase(end, 255);
  }
  try {
    platform::files::WriteFileAtomically(
        file, gateway::protocol::EncodeBase64(
                  gateway::protocol::ScrambleStr(text, key)));
  } catch (const std::exception&) {
    return SkinRewrite::kFailed;
  }
  return SkinRewrite::kChanged;
}

}  // namespace gateway::server
