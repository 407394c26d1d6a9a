/*
 * Answers --help and --version and writes the refusal lines. AnswerHelpOrVersion looks only at the
 * first argument and hands extra arguments to RefuseCommandLine. RefuseArgument picks one of three
 * messages and also ends in RefuseCommandLine, so every refusal has the same one-line shape and
 * exit status.
 */
#include "platform/proc/command_line.h"

#include <cstdio>
#include <string>

namespace platform::proc {

std::optional<int> AnswerHelpOrVersion(const ProgramHelp& help, int argc,
                                       const char* const* argv) {
  // With no arguments there is nothing to answer.
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  const bool asks_help = first == "--help" || first == "-h";
  if (!asks_help && first != "--version" && first != "-V") return std::nullopt;
  // For example, "prog --version x" writes "prog: --version takes nothing more (prog --help)" and
  // returns 2.
  if (argc > 2) {
    return RefuseCommandLine(help.name,
                             std::string(first) + " takes nothing more");
  }
  if (asks_help) {
    // The usage is a string_view, which need not end in a NUL, so it is written by length. A
    // newline is added only when the text is not empty and lacks one.
    std::fwrite(help.usage.data(), 1, help.usage.size(), stdout);
    if (!help.usage.empty() && help.usage.back() != '\n')
      std::fputc('\n', stdout);
  } else {
    // %.* takes each string's length from the argument before it, so neither string needs a NUL at
    // its end.
    std::printf("%.*s %.*s\n", static_cast<int>(help.name.size()),
                help.name.data(), static_cast<int>(help.version.size()),
                help.version.data());
  }
  std::fflush(stdout);
  return 0;
}

int RefuseCommandLine(std::string_view name, std::string_view what) {
  const std::string line = std::string(name) + ": " + std::string(what) + " (" +
                           std::string(name) + " --help)\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return kWrongCommandLine;
}

int RefuseArgument(std::string_view name, std::string_view arg,
                   std::initializer_list<std::string_view> value_options) {
  for (const std::string_view option : value_options) {
    // The value options are checked first, so "--port" on its own gets "needs a value" instead of
    // "unknown option".
    if (arg == option) {
      return RefuseCommandLine(name, std::string(arg) + " needs a value");
    }
  }
  // A lone "-" counts as an option here. An empty argument gives "unexpected argument ''".
  if (!arg.empty() && arg.front() == '-') {
    return RefuseCommandLine(name, "unknown option " + std::string(arg));
  }
  return RefuseCommandLine(name,
                           "unexpected argument '" + std::string(arg) + "'");
}

}  // namespace platform::proc
