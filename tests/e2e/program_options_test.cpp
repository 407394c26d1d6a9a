// Every program of the suite answers --help and --version and refuses a
// command line it does not take in the same way, touching nothing: each runs
// as a site runs it, from a program folder of its own with its libraries
// beside it, and the folder holds afterwards just what it held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc/process.h"
#include "tests/build_tree.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What a call must say.
enum class Says {
  kUsage,    // exit 0; "usage: NAME" on standard output, nothing else
  kVersion,  // exit 0; "NAME VERSION" on standard output, nothing else, the
             // version naming the build (one for all programs)
  kRefusal,  // exit 2; one line "NAME: ..." on standard error, nothing else
};

struct Call {
  std::vector<std::string> args;
  Says says;
};

// The calls every program takes so, and those of one program.
const Call kEveryProgram[] = {
    {{"--help"}, Says::kUsage},
    {{"-h"}, Says::kUsage},
    {{"--version"}, Says::kVersion},
    {{"-V"}, Says::kVersion},
    {{"--no-such-option"}, Says::kRefusal},
    {{"--help", "more"}, Says::kRefusal},
};

struct Program {
  const char* name;
  std::vector<Call> own;
};

const Program kPrograms[] = {
    {"ZQ", {{{"123abc"}, Says::kRefusal}}},
    // A window handle only: nothing else is taken for one.
    {"QvHandSet",
     {{{"123abc"}, Says::kRefusal},
      {{"1", "2"}, Says::kRefusal},
      // The scan trades' closing-time commands refuse a wrong call before
      // they open the database.
      {{"--scan-trades", "--all"}, Says::kRefusal},
      {{"--release-scan", "B1", "9999"}, Says::kRefusal}}},
    // Without an OUT_DIR; "--help" was once the folder of its pictures.
    {"qv_screens", {{{}, Says::kRefusal}, {{"a", "b"}, Says::kRefusal}}},
    {"qv_make_demo_db",
     {{{}, Says::kRefusal}, {{"--counter"}, Says::kRefusal}}},
    {"handheld_sim",
     {{{}, Says::kRefusal},
      {{"play"}, Says::kRefusal},
      {{"send", "--port"}, Says::kRefusal}}},
    {"order_bench", {{{"--rounds"}, Says::kRefusal}}},
    {"gateway_bench", {{{"stray"}, Says::kRefusal}}},
    {"hostile_clients", {{{"--idle"}, Says::kRefusal}}},
    {"qv_soak", {{{"--kill", "5", "extra"}, Says::kRefusal}}},
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name under `folder`, with what a link points to.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) name += " -> " + fs::read_symlink(entry).string();
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// `program` with `args`, in its own folder, its two streams apart.
Outcome RunInItsFolder(const fs::path& program,
                       const std::vector<std::string>& args,
                       const fs::path& streams) {
  const fs::path out = streams / "out";
  const fs::path err = streams / "err";
  std::vector<std::string> command = {
      "-c", R"(out=$1 err=$2; shift 2; exec "$0" "$@" >"$out" 2>"$err")",
      program.string(), out.string(), err.string()};
  command.insert(command.end(), args.begin(), args.end());
  platform::proc::StartOptions options;
  options.working_dir = program.parent_path();
  platform::proc::Process shell =
      platform::proc::Process::Start("/bin/sh", command, options);
  Outcome outcome;
  outcome.status = shell.WaitFor(std::chrono::seconds(60));
  outcome.out = ReadText(out);
  outcome.err = ReadText(err);
  return outcome;
}

TEST(ProgramOptionsTest, EveryProgramAnswersTheSameWayAndTouchesNothing) {
  const fs::path built = QV_APP_DIR;
  int ran = 0;
  std::set<std::string> versions;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    if (!fs::is_regular_file(built / program.name)) {
      // The screens tool needs Qt; every other program is always built.
      if (program.name != std::string_view("qv_screens")) {
        ADD_FAILURE() << "not built: " << built / program.name;
      }
      continue;
    }
    SuiteAppDir folder;
    const fs::path copy =
        folder.AddProgramAs(built / program.name, program.name);
    for (const auto& entry : fs::directory_iterator(built)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("lib") && name.ends_with(".so")) {
        fs::create_symlink(entry.path(), folder.path() / name);
      }
    }
    const fs::path streams = folder.path().parent_path() / "streams";
    fs::create_directories(streams);
    const std::vector<std::string> before = Listing(folder.path());
    std::vector<Call> calls(std::begin(kEveryProgram), std::end(kEveryProgram));
    calls.insert(calls.end(), program.own.begin(), program.own.end());
    const std::string name = program.name;
    for (const Call& call : calls) {
      std::string shown = name;
      for (const std::string& arg : call.args) shown += " " + arg;
      SCOPED_TRACE(shown);
      const Outcome run = RunInItsFolder(copy, call.args, streams);
      ++ran;
      switch (call.says) {
        case Says::kUsage:
          EXPECT_EQ(run.status, 0);
          EXPECT_TRUE(run.out.starts_with("usage: " + name + " ")) << run.out;
          EXPECT_EQ(run.err, "");
          break;
        case Says::kVersion: {
          EXPECT_EQ(run.status, 0);
          // The four-part version, the build number and the commit.
          std::smatch found;
          EXPECT_TRUE(std::regex_match(
              run.out, found,
              std::regex(name + " ([0-9]+(\\.[0-9]+){3}\\+[0-9]+"
                                "(\\.[0-9]+)?\\.(g[0-9a-f]{12}|unknown))\n")))
              << run.out;
          if (!found.empty()) versions.insert(found[1]);
          EXPECT_EQ(run.err, "");
          break;
        }
        case Says::kRefusal:
          EXPECT_EQ(run.status, 2);
          EXPECT_EQ(run.out, "");
          EXPECT_TRUE(run.err.starts_with(name + ": ")) << run.err;
          EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
              << run.err;
          break;
      }
      EXPECT_EQ(Listing(folder.path()), before);
    }
  }
  EXPECT_GT(ran, 0);
  EXPECT_EQ(versions.size(), 1u) << "the programs name different builds";
}

}  // namespace
}  // namespace e2e
