// The build's version (cmake/QvBuildVersion.cmake, run as every build runs
// it) from a source tree as a site's builder or CI may hand it over: a
// clone, a shallow clone, a `git archive` export, a copy without git; and the
// order dpkg gives two builds. Real git, cmake and dpkg in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/build_tree.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class BuildVersionTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* program :
         {"/usr/bin/git", "/usr/bin/dpkg", "/usr/bin/tar"}) {
      if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
    }
    repo_ = scratch_.path() / "repo";
    fs::create_directories(repo_ / "cmake");
    // The tree's own export rule and the file it fills in.
    for (const char* file : {".gitattributes", "cmake/build_commit.txt"}) {
      fs::copy_file(fs::path(QV_SOURCE_DIR) / file, repo_ / file);
    }
    Run("/usr/bin/git", {"init", "-q", repo_.string()});
  }

  // Runs `program` in the scratch folder; its output, once it ended well.
  std::string Run(const fs::path& program,
                  const std::vector<std::string>& args) {
    RunningProgram run(program, args, scratch_.path());
    EXPECT_EQ(run.WaitForExit(), 0) << program << "\n" << run.output();
    return run.output();
  }

  // A commit of the repository at `date` (the committer's: the build number).
  std::string Commit(const std::string& date) {
    std::ofstream(repo_ / "notes.txt", std::ios::app) << date << "\n";
    const std::string git = "--git-dir=" + (repo_ / ".git").string();
    Run("/usr/bin/git", {git, "--work-tree=" + repo_.string(), "add", "-A"});
    Run("/usr/bin/env",
        {"GIT_COMMITTER_DATE=" + date, "GIT_AUTHOR_DATE=" + date,
         "/usr/bin/git", "-c", "user.name=qv", "-c", "user.email=qv@localhost",
         git, "--work-tree=" + repo_.string(), "commit", "-q", "-m", date});
    const std::string head = Run("/usr/bin/git", {git, "rev-parse", "HEAD"});
    return head.substr(0, 12);
  }

  // The version a build of `tree` names, with `environment` (NAME=VALUE)
  // around cmake; `said` gets what the script wrote.
  std::string VersionOf(const fs::path& tree,
                        const std::vector<std::string>& environment = {},
                        std::string* said = nullptr) {
    const fs::path text = scratch_.path() / "build_version.txt";
    std::vector<std::string> args = {"-u", "SOURCE_DATE_EPOCH"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.insert(
        args.end(),
        {QV_CMAKE_COMMAND, "-DQV_SOURCE_DIR=" + tree.string(),
         "-DQV_PRODUCT_VERSION=1.0.0.0",
         "-DQV_OUTPUT=" + (scratch_.path() / "build_version.cpp").string(),
         "-DQV_TEXT=" + text.string(), "-P",
         (fs::path(QV_SOURCE_DIR) / "cmake" / "QvBuildVersion.cmake")
             .string()});
    const std::string output = Run("/usr/bin/env", args);
    if (said != nullptr) *said = output;
    std::ifstream in(text);
    std::string version;
    std::getline(in, version);
    return version;
  }

  // dpkg --compare-versions `a` `relation` `b`.
  bool Compares(const std::string& a, const char* relation,
                const std::string& b) {
    RunningProgram run("/usr/bin/dpkg", {"--compare-versions", a, relation, b},
                       scratch_.path());
    return run.WaitForExit() == 0;
  }

  SuiteAppDir scratch_;
  fs::path repo_;
};

TEST_F(BuildVersionTest, NamesTheCommitAndTellsUpgradeReinstallAndDowngrade) {
  const std::string first = Commit("2026-03-01T10:00:00Z");
  const std::string earlier = VersionOf(repo_);
  EXPECT_EQ(earlier, "1.0.0.0+20260301100000.1.g" + first);
  // The time in UTC, whatever the committer's zone.
  const std::string second = Commit("2026-03-02T09:30:00+08:00");
  const std::string later = VersionOf(repo_);
  EXPECT_EQ(later, "1.0.0.0+20260302013000.1.g" + second);

  EXPECT_TRUE(Compares(earlier, "lt", later));  // an upgrade
  EXPECT_EQ(VersionOf(repo_), later);           // the same commit built again
  EXPECT_TRUE(Compares(later, "eq", later));    // ... is a reinstall
  EXPECT_TRUE(Compares(later, "gt", earlier));  // a downgrade
  // Every build is newer than the builds that named none.
  EXPECT_TRUE(Compares("1.0.0.0", "lt", earlier));

  // Written again only when it changed: a build of the same commit compiles
  // nothing.
  const fs::path source = scratch_.path() / "build_version.cpp";
  const auto written = fs::last_write_time(source);
  fs::last_write_time(source, written - std::chrono::hours(1));
  VersionOf(repo_);
  EXPECT_EQ(fs::last_write_time(source), written - std::chrono::hours(1));
  std::ifstream in(source);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("SuiteVersion() { return \"" + later + "\"; }"),
            std::string::npos)
      << text;

  // A commit made in its parent's second (a rebased series) is still later,
  // whatever its hash.
  const std::string third = Commit("2026-03-02T01:30:00Z");
  const std::string same_second = VersionOf(repo_);
  EXPECT_EQ(same_second, "1.0.0.0+20260302013000.2.g" + third);
  EXPECT_TRUE(Compares(later, "lt", same_second));
  EXPECT_TRUE(
      Compares(same_second, "lt", "1.0.0.0+20260302013001.1.g000000000000"));
}

TEST_F(BuildVersionTest, AShallowCloneAnExportAndACopyWithoutGit) {
  Commit("2026-03-01T10:00:00Z");
  const std::string head = Commit("2026-03-02T01:30:00Z");
  const std::string version = "1.0.0.0+20260302013000.1.g" + head;

  // CI's shallow checkout: the one commit it has gives the same.
  const fs::path shallow = scratch_.path() / "shallow";
  Run("/usr/bin/git", {"clone", "-q", "--depth", "1",
                       "file://" + repo_.string(), shallow.string()});
  EXPECT_EQ(VersionOf(shallow), version);

  // A tree exported without .git: the export wrote the commit into it.
  const fs::path exported = scratch_.path() / "exported";
  fs::create_directories(exported);
  const fs::path tar = scratch_.path() / "tree.tar";
  Run("/usr/bin/git", {"--git-dir=" + (repo_ / ".git").string(), "archive",
                       "-o", tar.string(), "HEAD"});
  Run("/usr/bin/tar", {"-xf", tar.string(), "-C", exported.string()});
  EXPECT_FALSE(fs::exists(exported / ".git"));
  EXPECT_EQ(VersionOf(exported), version);

  // A copy of the files alone, in a folder of another work tree: that
  // tree's commit is not this one's. Build 0, older than any that knows its
  // commit, and the build says so.
  const fs::path copy = repo_ / "vendored";
  fs::create_directories(copy / "cmake");
  for (const char* file : {".gitattributes", "cmake/build_commit.txt"}) {
    fs::copy_file(repo_ / file, copy / file);
  }
  std::string said;
  const std::string unknown = VersionOf(copy, {}, &said);
  EXPECT_EQ(unknown, "1.0.0.0+0.unknown");
  EXPECT_NE(said.find("unknown commit"), std::string::npos) << said;
  EXPECT_TRUE(Compares(unknown, "lt", version));
  // A builder that gives the source's time the reproducible builds' way.
  EXPECT_EQ(VersionOf(copy, {"SOURCE_DATE_EPOCH=1772433000"}),
            "1.0.0.0+20260302063000.0.unknown");
}

}  // namespace
}  // namespace e2e
