// libFuzzer target: any bytes as a handheld connection's stream. The framer
// must cut the same requests whether the bytes arrive at once or in pieces,
// each ending with its end mark and within the cap; every request then goes
// through the engine's reading of the `vorlink` envelope and its reply, which
// may refuse the text but never crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/protocol/pda_request.h"
#include "gateway/server/request_framer.h"
#include "platform/core/mutex.h"
#include "platform/files/ini_file.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace {

using gateway::server::FramedRequest;
using gateway::server::RequestFramer;
using gateway::server::TextKind;

// Small enough that inputs of a few KiB pass it.
constexpr std::size_t kFuzzRequestCap = 1024;

struct Framing {
  std::vector<FramedRequest> requests;
  bool too_large = false;
};

// Feeds `stream` in pieces of the given sizes (cycled; 0: all at once) and
// takes every request that completes.
Framing Frame(std::string_view stream, std::span<const std::size_t> pieces) {
  Framing framing;
  RequestFramer framer(kFuzzRequestCap);
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t piece = pieces[i % pieces.size()];
    const std::size_t take =
        piece == 0 ? stream.size() - at : std::min(piece, stream.size() - at);
    framer.Append(stream.substr(at, take));
    at += take;
    try {
      while (std::optional<FramedRequest> request = framer.Next()) {
        framing.requests.push_back(std::move(*request));
      }
    } catch (const gateway::server::RequestTooLarge&) {
      framing.too_large = true;  // the connection is dropped here
      break;
    }
  }
  return framing;
}

bool EndsWithMark(const FramedRequest& request) {
  static const std::string kUtf16Mark =
      platform::text::Utf8ToUtf16Le("</vorlink>");
  return std::string_view(request.bytes)
      .ends_with(request.kind == TextKind::kAnsi
                     ? std::string_view("</vorlink>")
                     : kUtf16Mark);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const gateway::data::TempAppDir app_dir;
  static gateway::data::TMobileMgr devices(app_dir.path().string());
  static platform::core::Mutex request_lock;
  static gateway::protocol::TPDAClient engine = [] {
    devices.AddDevice("U1", "", "12");
    // No command handlers: every command gets the error reply, so only the
    // envelope is read and written.
    return gateway::protocol::TPDAClient(
        request_lock, devices,
        gateway::protocol::ReadPdaClientSettings(
            platform::files::IniFile(app_dir.path() / "zqkvr.ini")),
        {});
  }();

  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kAtOnce[] = {0};
  constexpr std::size_t kInPieces[] = {1, 7, 2, 64, 3, 300};
  const Framing whole = Frame(stream, kAtOnce);
  const Framing pieces = Frame(stream, kInPieces);
  Check(whole.too_large == pieces.too_large);
  Check(whole.requests.size() == pieces.requests.size());
  for (std::size_t i = 0; i < whole.requests.size(); ++i) {
    const FramedRequest& request = whole.requests[i];
    Check(request.kind == pieces.requests[i].kind);
    Check(request.bytes == pieces.requests[i].bytes);
    Check(request.bytes.size() <= kFuzzRequestCap);
    Check(EndsWithMark(request));
  }

  for (const FramedRequest& request : whole.requests) {
    const std::string text =
        request.kind == TextKind::kAnsi
            ? platform::text::FromGbk(platform::text::GbkText(request.bytes))
            : platform::text::Utf16LeToUtf8(request.bytes);
    gateway::protocol::PdaRequest pda_request("127.0.0.1");
    platform::core::MutexLock hold(engine.request_lock());
    try {
      if (engine.ProcessRequest(pda_request, text)) {
        (void)pda_request.GetReplyText();
      }
    } catch (const std::exception&) {
      // Text that is no XML document is refused; the cycle logs it.
    }
  }
  return 0;
}
