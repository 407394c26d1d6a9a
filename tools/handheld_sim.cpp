// handheld_sim: a handheld on the command line.
//   handheld_sim send [--host H] [--port P] [--utf16] [--timeout-ms N]
//                     (--file FILE | --xml TEXT)
// sends one vorlink request (UTF-8 text, sent as GBK or UTF-16LE) and prints
// the reply as UTF-8. Exit status: 0 a reply came, 2 none came, 1 an error.
// Further commands (a scripted session: login, sync, open, order) go beside
// "send" as their own functions.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "tools/handheld_client.h"

namespace {

struct SendOptions {
  std::string host = "127.0.0.1";
  int port = 7990;
  tools::HandheldEncoding encoding = tools::HandheldEncoding::kAnsi;
  int timeout_ms = 10000;
  std::string request;
};

int Usage() {
  std::fprintf(stderr,
               "usage: handheld_sim send [--host H] [--port P] [--utf16] "
               "[--timeout-ms N]\n"
               "                         (--file FILE | --xml TEXT)\n");
  return 1;
}

int Send(const std::vector<std::string>& args) {
  SendOptions options;
  bool have_request = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--utf16") {
      options.encoding = tools::HandheldEncoding::kUtf16Le;
    } else if (arg == "--host" && has_value) {
      options.host = args[++i];
    } else if (arg == "--port" && has_value) {
      options.port = std::stoi(args[++i]);
    } else if (arg == "--timeout-ms" && has_value) {
      options.timeout_ms = std::stoi(args[++i]);
    } else if (arg == "--file" && has_value) {
      options.request = platform::files::ReadFile(args[++i]);
      have_request = true;
    } else if (arg == "--xml" && has_value) {
      options.request = args[++i];
      have_request = true;
    } else {
      return Usage();
    }
  }
  if (!have_request || options.port <= 0 || options.port > 65535)
    return Usage();
  tools::HandheldClient client = tools::HandheldClient::Connect(
      options.host, static_cast<std::uint16_t>(options.port),
      std::chrono::seconds(5));
  const std::optional<std::string> reply =
      client.Exchange(options.request, options.encoding,
                      std::chrono::milliseconds(options.timeout_ms));
  if (!reply) {
    std::fprintf(stderr, "handheld_sim: no reply\n");
    return 2;
  }
  std::cout << *reply << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (std::strcmp(argv[1], "send") == 0) return Send(args);
    return Usage();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "handheld_sim: %s\n", error.what());
    return 1;
  }
}
