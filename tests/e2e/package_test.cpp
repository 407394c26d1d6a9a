// The site's Debian package (./dev package): its Depends are the packages of
// the shared libraries its binaries link, as ldd finds them on this machine,
// and bring every library those load in turn; its files are root's, in the
// program folder; its maintainer scripts make the service user and never
// touch the restaurant's data. That it serves is the site road test's, on
// the package unpacked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/running_program.h"
#include "tests/e2e/site_install.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolder = "opt/qvhandset";

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\n");
  return std::string(text.substr(first, last - first + 1));
}

// The package names of one Depends item ("a (>= 1) | b:any"), without
// versions and architecture qualifiers.
std::vector<std::string> Alternatives(std::string_view item) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= item.size()) {
    const std::size_t bar = std::min(item.find('|', at), item.size());
    std::string name = Trim(item.substr(at, bar - at));
    name = name.substr(0, name.find_first_of(" (:"));
    if (!name.empty()) names.push_back(name);
    at = bar + 1;
  }
  return names;
}

// The items of a Depends field, each as its alternatives.
std::vector<std::vector<std::string>> DependsItems(std::string_view field) {
  std::vector<std::vector<std::string>> items;
  std::size_t at = 0;
  while (at <= field.size()) {
    const std::size_t comma = std::min(field.find(',', at), field.size());
    std::vector<std::string> names = Alternatives(field.substr(at, comma - at));
    if (!names.empty()) items.push_back(std::move(names));
    at = comma + 1;
  }
  return items;
}

class PackageTest : public testing::Test {
 protected:
  void SetUp() override {
    package_ = SitePackage();
    if (!package_) {
      GTEST_SKIP() << "no site package (./dev package makes it in "
                      "build/package, or name it in QV_PACKAGE)";
    }
    ASSERT_TRUE(fs::is_regular_file(*package_)) << *package_;
    root_ = scratch_.path() / "root";
    fs::create_directories(root_);
  }

  std::string Output(const fs::path& program,
                     const std::vector<std::string>& args,
                     bool must_succeed = true) {
    RunningProgram run(program, args, scratch_.path());
    const std::optional<int> status = run.WaitForExit();
    if (must_succeed) {
      EXPECT_EQ(status, 0) << program << "\n" << run.output();
    }
    return run.output();
  }

  std::string Field(const char* name) {
    return Trim(Output("/usr/bin/dpkg-deb", {"-f", package_->string(), name}));
  }

  void Unpack() {
    Output("/usr/bin/dpkg-deb", {"-x", package_->string(), root_.string()});
  }

  // The owning package of each of `paths`; a path no package holds under its
  // own name is looked for with /usr in front or taken away (a merged /usr
  // lists a file under one of them).
  std::map<std::string, std::string> Owners(
      const std::set<std::string>& paths) {
    std::map<std::string, std::string> owners;
    const auto look = [&](const std::map<std::string, std::string>& asked) {
      std::vector<std::string> args = {"-S"};
      for (const auto& [path, as] : asked) args.push_back(as);
      std::istringstream lines(
          Output("/usr/bin/dpkg", args, /*must_succeed=*/false));
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("diversion ", 0) == 0) continue;
        const std::size_t sep = line.find(": /");
        if (sep == std::string::npos) continue;
        const std::string file = line.substr(sep + 2);
        std::string package = line.substr(0, line.find_first_of(":,"));
        for (const auto& [path, as] : asked) {
          if (as == file) owners[path] = package;
        }
      }
    };
    std::map<std::string, std::string> asked;
    for (const std::string& path : paths) asked[path] = path;
    look(asked);
    asked.clear();
    for (const std::string& path : paths) {
      if (owners.count(path)) continue;
      asked[path] =
          path.rfind("/usr/", 0) == 0 ? path.substr(4) : "/usr" + path;
    }
    if (!asked.empty()) look(asked);
    return owners;
  }

  SuiteAppDir scratch_;
  std::optional<fs::path> package_;
  fs::path root_;
};

TEST_F(PackageTest, DependsAreThePackagesOfTheLibrariesItsBinariesLink) {
  const std::vector<std::vector<std::string>> depends =
      DependsItems(Field("Depends"));
  ASSERT_FALSE(depends.empty());
  Unpack();
  const fs::path folder = root_ / kFolder;
  const std::vector<fs::path> binaries = ElfFiles(folder);
  ASSERT_FALSE(binaries.empty());

  // What each binary names (NEEDED) and where the loader finds it, and
  // everything the loader loads with it.
  std::map<std::string, std::set<std::string>> named_by;  // path -> binaries
  std::set<std::string> loaded;
  for (const fs::path& binary : binaries) {
    SCOPED_TRACE(binary.string());
    std::set<std::string> needed;
    std::istringstream dynamic(
        Output("/usr/bin/readelf", {"-d", binary.string()}));
    for (std::string line; std::getline(dynamic, line);) {
      if (line.find("(NEEDED)") == std::string::npos) continue;
      const std::size_t open = line.find('[');
      const std::size_t close = line.rfind(']');
      if (open != std::string::npos && close > open) {
        needed.insert(line.substr(open + 1, close - open - 1));
      }
    }
    std::istringstream ldd(Output("/usr/bin/ldd", {binary.string()}));
    for (std::string line; std::getline(ldd, line);) {
      EXPECT_EQ(line.find("not found"), std::string::npos) << line;
      const std::size_t arrow = line.find(" => /");
      if (arrow == std::string::npos) continue;
      const std::string name = Trim(line.substr(0, arrow));
      const std::string path =
          line.substr(arrow + 4, line.find(" (", arrow + 4) - arrow - 4);
      if (path.rfind(folder.string() + "/", 0) == 0) continue;  // its own
      loaded.insert(path);
      if (needed.count(name)) named_by[path].insert(binary.filename());
    }
  }
  std::set<std::string> paths(loaded);
  const std::map<std::string, std::string> owners = Owners(paths);

  // Each library a binary names belongs to a package of Depends, and each
  // item of Depends owns one.
  std::set<std::string> needed_packages;
  for (const auto& [path, binaries_naming] : named_by) {
    ASSERT_TRUE(owners.count(path)) << "no package holds " << path;
    needed_packages.insert(owners.at(path));
  }
  std::set<std::string> listed;
  for (const std::vector<std::string>& item : depends) {
    const bool needed = std::any_of(
        item.begin(), item.end(),
        [&](const std::string& name) { return needed_packages.count(name); });
    EXPECT_TRUE(needed) << item[0]
                        << " is in Depends but owns no library a "
                           "binary links";
    listed.insert(item.begin(), item.end());
  }
  for (const std::string& package : needed_packages) {
    EXPECT_TRUE(listed.count(package))
        << package << " holds a linked library and is not in Depends";
  }

  // What the loader loads besides comes with the listed packages' own
  // Depends, as apt installs them.
  std::map<std::string, std::vector<std::string>> depends_of;
  std::map<std::string, std::vector<std::string>> providers;
  std::istringstream installed(Output(
      "/usr/bin/dpkg-query",
      {"-W", "-f=${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n"}));
  for (std::string line; std::getline(installed, line);) {
    std::istringstream fields(line);
    std::string name, needs, provides;
    std::getline(fields, name, '\t');
    std::getline(fields, needs, '\t');
    std::getline(fields, provides, '\t');
    for (const auto& item : DependsItems(needs)) {
      depends_of[name].insert(depends_of[name].end(), item.begin(), item.end());
    }
    for (const auto& item : DependsItems(provides)) {
      providers[item[0]].push_back(name);
    }
  }
  std::set<std::string> brought(listed);
  std::deque<std::string> queue(listed.begin(), listed.end());
  while (!queue.empty()) {
    const std::string name = queue.front();
    queue.pop_front();
    std::vector<std::string> next = depends_of[name];
    for (const std::string& dependency : depends_of[name]) {
      const auto provided = providers.find(dependency);
      if (provided != providers.end()) {
        next.insert(next.end(), provided->second.begin(),
                    provided->second.end());
      }
    }
    for (const std::string& dependency : next) {
      if (brought.insert(dependency).second) queue.push_back(dependency);
    }
  }
  for (const std::string& path : loaded) {
    ASSERT_TRUE(owners.count(path)) << "no package holds " << path;
    EXPECT_TRUE(brought.count(owners.at(path)))
        << path << " (" << owners.at(path)
        << ") is loaded and comes with no package of Depends";
  }
  // Nothing to build with, no database server.
  for (const std::string& name : listed) {
    EXPECT_EQ(name.find("-dev"), std::string::npos) << name;
    for (const char* tool : {"gcc", "g++", "clang", "cmake", "postgresql"}) {
      EXPECT_NE(name, tool);
    }
  }
}

TEST_F(PackageTest, HoldsTheProgramFolderAsRootsFiles) {
  EXPECT_EQ(Field("Package"), "qvhandset");
  EXPECT_EQ(Field("Architecture"),
            Trim(Output("/usr/bin/dpkg", {"--print-architecture"})));
  std::istringstream listing(
      Output("/usr/bin/dpkg-deb", {"-c", package_->string()}));
  int entries = 0;
  for (std::string line; std::getline(listing, line);) {
    ++entries;
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    const std::size_t at = line.find(" ./");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string path = line.substr(at + 1);
    EXPECT_TRUE(path == "./" || path == "./opt/" ||
                path.rfind("./opt/qvhandset/", 0) == 0)
        << "outside the program folder: " << line;
  }
  EXPECT_GT(entries, 0);
  Unpack();
  const fs::path folder = root_ / kFolder;
  for (const char* name :
       {"QvHandSet", "ZQ", "libqvCollect.so", "libqvBillPay.so", "libCrcLib.so",
        "libqvSq.so", "qv_make_demo_db", "qvhandset.service"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(folder / name));
  }
  std::ifstream unit_file(folder / "qvhandset.service");
  const auto keys =
      UnitKeys(std::string(std::istreambuf_iterator<char>(unit_file), {}));
  EXPECT_EQ(keys.at("ExecStart"), "/opt/qvhandset/QvHandSet");
  EXPECT_EQ(keys.at("ReadWritePaths"), "/opt/qvhandset");
  EXPECT_EQ(keys.at("User"), "qvhandset");
}

// The package's version is its programs' own, which names their build, so
// that dpkg tells an upgrade from a reinstall and a downgrade.
TEST_F(PackageTest, ItsVersionIsTheBuildOfItsPrograms) {
  Unpack();
  const std::string version = Field("Version");
  EXPECT_TRUE(std::regex_match(
      version,
      std::regex(
          R"([0-9]+(\.[0-9]+){3}\+[0-9]+(\.[0-9]+)?\.(g[0-9a-f]{12}|unknown))")))
      << version;
  for (const char* program : {"QvHandSet", "ZQ"}) {
    EXPECT_EQ(Output(root_ / kFolder / program, {"--version"}),
              std::string(program) + " " + version + "\n");
  }
  EXPECT_EQ(package_->filename().string().find("qvhandset_" + version + "_"),
            0u)
      << *package_;
}

// The maintainer scripts run with nothing on PATH but stand-ins that note
// their calls: a command they call beyond those fails the script; the bound
// on the start step of a configured site ends as the case says. (No systemd
// runs here, so their systemctl lines are not reached; that a removal stops
// a running site and its links, and that the start step does its work, is
// the site road test's.)
TEST_F(PackageTest, MaintainerScriptsMakeTheUserAndLeaveTheDataAlone) {
  const fs::path control = scratch_.path() / "control";
  Output("/usr/bin/dpkg-deb", {"-e", package_->string(), control.string()});
  const fs::path bin = scratch_.path() / "bin";
  const fs::path calls = scratch_.path() / "calls";
  fs::create_directories(bin);
  const fs::path step_status = scratch_.path() / "step-status";
  const fs::path folder = root_ / kFolder;
  for (const char* command : {"getent", "useradd", "chown", "chmod",
                              "systemctl", "runuser", "timeout"}) {
    std::ofstream stub(bin / command);
    stub << "#!/bin/sh\necho \"${0##*/} $*\" >>'" << calls.string() << "'\n";
    const std::string_view name = command;
    if (name == "getent") {
      stub << "[ -e '" << (scratch_.path() / "user-exists").string() << "' ]\n";
    } else if (name == "runuser") {
      stub << "shift 3\nexec \"$@\"\n";  // -u USER --
    } else if (name == "timeout") {
      stub << "[ \"$(pwd)\" = '" << folder.string() << "' ] || echo \"in "
           << "$(pwd)\" >>'" << calls.string() << "'\nread -r status <'"
           << step_status.string() << "'\nexit \"$status\"\n";
    }
    stub.close();
    fs::permissions(bin / command, fs::perms::owner_all);
  }
  constexpr char kUpgrade[] =
      "getent passwd qvhandset\n"
      "chown qvhandset:qvhandset /opt/qvhandset\n"
      "chmod 0750 /opt/qvhandset\n";
  constexpr char kStep[] =
      "runuser -u qvhandset -- timeout -k 10 120 ./QvHandSet --start-step\n"
      "timeout -k 10 120 ./QvHandSet --start-step\n";
  struct Case {
    const char* why;
    const char* script;
    const char* argument;
    bool user_exists;
    std::string calls;
    // The start step's status on a configured site; none without its
    // settings.
    std::optional<int> step = std::nullopt;
    const char* said = nullptr;  // a line the script prints
  };
  const Case cases[] = {
      {"a first install makes the system user, who owns the folder", "postinst",
       "configure", false,
       "getent passwd qvhandset\n"
       "useradd --system --user-group --home-dir /opt/qvhandset "
       "--no-create-home --shell /usr/sbin/nologin qvhandset\n"
       "chown qvhandset:qvhandset /opt/qvhandset\n"
       "chmod 0750 /opt/qvhandset\n"},
      {"an upgrade keeps the user and owns the folder again", "postinst",
       "configure", true, kUpgrade},
      {"an upgrade of a configured site runs the start step as its user, "
       "bounded",
       "postinst", "configure", true, std::string(kUpgrade) + kStep, 0},
      {"a start step that fails leaves it to the service", "postinst",
       "configure", true, std::string(kUpgrade) + kStep, 1,
       "the service runs it again at its start"},
      {"a start step that does not end is ended", "postinst", "configure", true,
       std::string(kUpgrade) + kStep, 124, "did not end within 120 s"},
      {"an upgrade does not stop the service", "prerm", "upgrade", true, ""},
      {"a removal touches no file", "prerm", "remove", true, ""},
      {"a removal keeps the data", "postrm", "remove", true, ""},
      {"a purge keeps the data and the user", "postrm", "purge", true, ""},
      {"a failed upgrade's undo does nothing", "postinst", "abort-upgrade",
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(calls);
    fs::remove(scratch_.path() / "user-exists");
    if (c.user_exists) std::ofstream(scratch_.path() / "user-exists");
    fs::remove_all(folder);
    if (c.step) {
      fs::create_directories(folder / "SystemSet");
      std::ofstream(folder / "SystemSet" / "handSet.ini");
      std::ofstream(step_status) << *c.step << "\n";
    }
    const fs::path script = control / c.script;
    ASSERT_TRUE(fs::is_regular_file(script));
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // The test's root stands for this machine's: nothing of a site
    // installed here is looked at.
    RunningProgram run(
        "/usr/bin/env",
        {"-i", "PATH=" + bin.string(), "DPKG_ROOT=" + root_.string(), "/bin/sh",
         script.string(), c.argument},
        scratch_.path());
    EXPECT_EQ(run.WaitForExit(), 0) << run.output();
    if (c.said) {
      EXPECT_NE(run.output().find(c.said), std::string::npos) << run.output();
    } else {
      EXPECT_EQ(run.output().find("start step"), std::string::npos)
          << run.output();
    }
    std::ifstream noted(calls);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(noted), {}), c.calls);
  }
}

}  // namespace
}  // namespace e2e
