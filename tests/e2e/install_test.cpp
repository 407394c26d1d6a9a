// The suite installed as a site installs it: `cmake --install` of the built
// programs into a fresh program folder, each file finding the others there
// by its run path alone, and the service run as its systemd unit says.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/handheld_client.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/site_install.h"
#include "tests/e2e/suite_app_dir.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The run paths of an ELF file as readelf shows them ("" when none).
std::string RunPaths(const fs::path& file, const fs::path& scratch) {
  RunningProgram readelf("/usr/bin/readelf", {"-d", file.string()}, scratch);
  EXPECT_EQ(readelf.WaitForExit(), 0) << file;
  std::string paths;
  std::istringstream in(readelf.output());
  for (std::string line; std::getline(in, line);) {
    if (line.find("(RUNPATH)") == std::string::npos &&
        line.find("(RPATH)") == std::string::npos) {
      continue;
    }
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open != std::string::npos && close > open) {
      paths += line.substr(open + 1, close - open - 1);
    }
  }
  return paths;
}

TEST(InstallTest, InstallsOneProgramFolderAndAUnitThatRunsIt) {
  if (!fs::exists("/usr/bin/readelf")) GTEST_SKIP() << "no readelf";
  const fs::path build = BuiltAppDir().parent_path();
  SuiteAppDir scratch;
  const fs::path prefix = scratch.path() / "opt" / "qvhandset";
  {
    RunningProgram install(
        QV_CMAKE_COMMAND,
        {"--install", build.string(), "--prefix", prefix.string()},
        scratch.path());
    ASSERT_EQ(install.WaitForExit(), 0) << install.output();
  }
  const char* files[] = {"QvHandSet",       "ZQ",           "libqvCollect.so",
                         "libqvBillPay.so", "libCrcLib.so", "qv_make_demo_db"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::is_regular_file(prefix / name));
    EXPECT_EQ(RunPaths(prefix / name, scratch.path()), "$ORIGIN");
  }
  for (const auto& entry : fs::directory_iterator(prefix)) {
    if (entry.path().extension() == ".so") {
      EXPECT_EQ(RunPaths(entry.path(), scratch.path()), "$ORIGIN")
          << entry.path();
    }
  }

  std::ifstream unit_file(prefix / "qvhandset.service");
  ASSERT_TRUE(unit_file) << "no unit";
  const std::string unit((std::istreambuf_iterator<char>(unit_file)), {});
  EXPECT_NE(unit.find("[Service]"), std::string::npos);
  EXPECT_NE(unit.find("[Install]"), std::string::npos);
  auto keys = UnitKeys(unit);
  EXPECT_EQ(keys["Type"], "simple");
  EXPECT_EQ(keys["Restart"], "on-failure");
  EXPECT_EQ(keys["WorkingDirectory"], prefix.string());
  EXPECT_EQ(keys["ExecStart"], (prefix / "QvHandSet").string());
  EXPECT_FALSE(keys["User"].empty());
  EXPECT_NE(keys["User"], "root");
  EXPECT_EQ(keys["WantedBy"], "multi-user.target");
  // The service writes its program folder only; /dev stays whole, for a
  // printer that is a device file.
  EXPECT_EQ(keys["NoNewPrivileges"], "yes");
  EXPECT_EQ(keys["ProtectSystem"], "strict");
  EXPECT_EQ(keys["ReadWritePaths"], prefix.string());
  EXPECT_EQ(keys["ProtectHome"], "yes");
  EXPECT_EQ(keys["PrivateTmp"], "yes");
  EXPECT_EQ(keys.count("PrivateDevices"), 0u);
  if (fs::exists("/usr/bin/systemd-analyze")) {
    RunningProgram verify("/usr/bin/systemd-analyze",
                          {"verify", (prefix / "qvhandset.service").string()},
                          scratch.path());
    EXPECT_EQ(verify.WaitForExit(), 0) << verify.output();
    EXPECT_EQ(verify.output(), "");
  } else {
    std::cout << "systemd-analyze is not installed: the unit is not verified\n";
  }

  // The site's own database and settings, then the service as the unit
  // starts it: its program in its folder, the gateway taking handhelds.
  {
    RunningProgram make(prefix / "qv_make_demo_db",
                        {"--counter", "POS1", "site.db"}, prefix);
    ASSERT_EQ(make.WaitForExit(), 0) << make.output();
  }
  fs::create_directories(prefix / "SystemSet");
  {
    std::ofstream ini(prefix / "SystemSet" / "handSet.ini", std::ios::binary);
    ini << "[HandSetInfo]\r\nStartWait=0\r\nConnString=Provider=SQLite;"
           "Data Source=site.db\r\n[Printers]\r\n*=folder:prints\r\n";
  }
  const tools::LoopbackPort held;
  const std::uint16_t port = held.number();
  ::setenv("QV_ZQ_PORT", std::to_string(port).c_str(), 1);
  RunningProgram service(keys["ExecStart"], {}, keys["WorkingDirectory"]);
  ::unsetenv("QV_ZQ_PORT");
  EXPECT_TRUE(service.WaitUntil([port] { return PortAccepts(port); }))
      << service.output();
  EXPECT_EQ(service.Stop(), 0) << service.output();
}

}  // namespace
}  // namespace e2e
