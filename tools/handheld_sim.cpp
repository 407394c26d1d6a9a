// handheld_sim: a handheld on the command line.
//   handheld_sim send [--host H] [--port P] [--utf16] [--timeout-ms N]
//                     (--file FILE | --xml TEXT)
// sends one vorlink request (UTF-8 text, sent as GBK or UTF-16LE) and prints
// the reply as UTF-8. Exit status: 0 a reply came, 2 none came, 1 an error.
//   handheld_sim script [--host H] [--port P] [--uid UID] [--utf16]
//                       [--timeout-ms N] [--strict] [--xml] [FILE]
// runs a script (FILE, or the lines typed on standard input) on one
// connection, one request per line (tools/handheld_script.h lists the
// steps), and prints each reply readably (--xml: also as it came). Exit
// status: 0 the script ran to its end, 3 --strict stopped it at a refused
// step, 2 a request got no reply, 1 an error.
//   handheld_sim --help | -h | --version | -V
// A wrong command line is refused with one line and exit status 2.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/proc/command_line.h"
#include "tools/handheld_client.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/handheld_script.h"

namespace {

struct SendOptions {
  std::string host = "127.0.0.1";
  int port = 7990;
  tools::HandheldEncoding encoding = tools::HandheldEncoding::kAnsi;
  int timeout_ms = 10000;
  std::string request;
};

const platform::proc::ProgramHelp kHelp{
    .name = "handheld_sim",
    .usage =
        "usage: handheld_sim send [--host H] [--port P] [--utf16] "
        "[--timeout-ms N]\n"
        "                         (--file FILE | --xml TEXT)\n"
        "       handheld_sim script [--host H] [--port P] [--uid UID] "
        "[--utf16]\n"
        "                           [--timeout-ms N] [--strict] [--xml] "
        "[FILE]\n"
        "       handheld_sim --help | -h | --version | -V\n"
        "\n"
        "A handheld on the command line. send: one vorlink request (UTF-8\n"
        "text, sent as GBK or UTF-16LE), its reply printed as UTF-8; exit 0 a\n"
        "reply came, 2 none came, 1 an error. script: one request per line of\n"
        "FILE (or standard input) on one connection, each reply printed\n"
        "readably; exit 0 at its end, 3 when --strict stopped it at a refused\n"
        "step, 2 a request got no reply, 1 an error. A wrong command line: "
        "2.\n"};

// An argument that `send` or `script` does not take.
int Refuse(std::string_view arg) {
  return platform::proc::RefuseArgument(
      kHelp.name, arg, {"--host", "--port", "--uid", "--timeout-ms", "--file"});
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
      return arg == "--xml" ? platform::proc::RefuseCommandLine(
                                  kHelp.name, "--xml needs a value")
                            : Refuse(arg);
    }
  }
  if (!have_request) {
    return platform::proc::RefuseCommandLine(kHelp.name,
                                             "send needs --file or --xml");
  }
  if (options.port <= 0 || options.port > 65535) {
    return platform::proc::RefuseCommandLine(kHelp.name,
                                             "--port takes 1 to 65535");
  }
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

struct ScriptOptions {
  std::string host = "127.0.0.1";
  int port = 7990;
  std::string uid = "HH000001";
  tools::HandheldEncoding encoding = tools::HandheldEncoding::kAnsi;
  int timeout_ms = 30000;
  bool strict = false;
  bool show_xml = false;
  std::string file;  // empty: standard input
};

constexpr int kStoppedOnRefusal = 3;
constexpr int kNoReply = 2;

// Runs the lines of `input` on one connection; see the file comment.
int RunScript(const ScriptOptions& options, std::istream& input,
              bool interactive) {
  tools::HandheldClient client = tools::HandheldClient::Connect(
      options.host, static_cast<std::uint16_t>(options.port),
      std::chrono::seconds(5));
  tools::HandheldSession session(options.uid);
  std::string line;
  int steps = 0, refused = 0;
  for (;;) {
    if (interactive) std::cout << "handheld> " << std::flush;
    if (!std::getline(input, line)) break;
    std::optional<tools::ScriptStep> step;
    std::vector<std::string> requests;
    try {
      step = tools::ParseScriptLine(line);
      if (!step) continue;
      requests = session.Requests(*step);
    } catch (const tools::ScriptError& error) {
      std::cout << "! " << error.what() << "\n" << std::flush;
      if (options.strict) return 1;
      continue;
    }
    ++steps;
    std::cout << "> " << step->shown << "\n";
    bool step_refused = false;
    for (const std::string& request : requests) {
      const std::optional<std::string> reply =
          client.Exchange(request, options.encoding,
                          std::chrono::milliseconds(options.timeout_ms));
      if (!reply) {
        std::cout << "  no reply within " << options.timeout_ms << " ms\n"
                  << std::flush;
        return kNoReply;
      }
      if (requests.size() > 1) {
        // Several requests of one step: name each.
        std::cout << "  [" << tools::RequestCaption(request) << "]\n";
      }
      std::cout << tools::ReadableStepReply(*step, *reply) << "\n";
      if (options.show_xml) std::cout << "  " << *reply << "\n";
      std::cout << std::flush;
      session.Learn(request, *reply);
      step_refused = step_refused || tools::StepRefused(*step, *reply);
    }
    if (step_refused) {
      ++refused;
      if (options.strict && !step->may_fail) {
        std::cout << "stopped: the step was refused (--strict)\n";
        return kStoppedOnRefusal;
      }
    }
  }
  std::cout << steps << " steps, " << refused << " refused\n";
  return 0;
}

int Script(const std::vector<std::string>& args) {
  ScriptOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--utf16") {
      options.encoding = tools::HandheldEncoding::kUtf16Le;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--xml") {
      options.show_xml = true;
    } else if (arg == "--host" && has_value) {
      options.host = args[++i];
    } else if (arg == "--port" && has_value) {
      options.port = std::stoi(args[++i]);
    } else if (arg == "--uid" && has_value) {
      options.uid = args[++i];
    } else if (arg == "--timeout-ms" && has_value) {
      options.timeout_ms = std::stoi(args[++i]);
    } else if (options.file.empty() && !arg.empty() &&
               (arg == "-" || arg[0] != '-')) {
      options.file = arg;
    } else {
      return Refuse(arg);
    }
  }
  if (options.port <= 0 || options.port > 65535) {
    return platform::proc::RefuseCommandLine(kHelp.name,
                                             "--port takes 1 to 65535");
  }
  if (options.file.empty() || options.file == "-") {
    return RunScript(options, std::cin, ::isatty(STDIN_FILENO) == 1);
  }
  std::ifstream input(options.file);
  if (!input) {
    std::fprintf(stderr, "handheld_sim: cannot read %s\n",
                 options.file.c_str());
    return 1;
  }
  return RunScript(options, input, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  if (argc < 2) {
    return platform::proc::RefuseCommandLine(kHelp.name,
                                             "send or script is missing");
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (std::strcmp(argv[1], "send") == 0) return Send(args);
    if (std::strcmp(argv[1], "script") == 0) return Script(args);
    return platform::proc::RefuseArgument(kHelp.name, argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "handheld_sim: %s\n", error.what());
    return 1;
  }
}
