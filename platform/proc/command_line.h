// What every program of the suite does with its command line before anything
// else: --help (-h) and --version (-V) are answered on standard output with
// exit 0, and a command line the program does not take is refused with one
// line on standard error and exit 2, so that neither touches a file. Main
// thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/proc/build_version.h"

namespace platform::proc {

// The exit status of a command line a program does not take.
inline constexpr int kWrongCommandLine = 2;

// A program's answer to --help and --version.
struct ProgramHelp {
  std::string_view name;   // as the program is called: "qv_screens"
  std::string_view usage;  // the help text, its usage lines first
  std::string_view version = SuiteVersion();
};

// The exit status 0 when the one argument of `argv` (argc of them, the
// program's name first) is --help or -h (`help.usage` written to standard
// output) or --version or -V ("NAME VERSION"), kWrongCommandLine when more
// follow it (refused as RefuseCommandLine does); nullopt for any other
// command line, which the program then reads itself.
std::optional<int> AnswerHelpOrVersion(const ProgramHelp& help, int argc,
                                       const char* const* argv);

// Writes "NAME: WHAT (NAME --help)" to standard error, one line, and returns
// kWrongCommandLine.
int RefuseCommandLine(std::string_view name, std::string_view what);

// RefuseCommandLine for an argument the program's options do not take:
// "--port needs a value" for one of `value_options` given last, "unknown
// option --x" for another text beginning with '-', else "unexpected
// argument 'x'".
int RefuseArgument(std::string_view name, std::string_view arg,
                   std::initializer_list<std::string_view> value_options = {});

}  // namespace platform::proc
