/*
 * Tests the order in which PrinterMap routes a name, the names that get no route, and loading
 * routes from a settings file. It also checks that every [Printers] block in the README loads as
 * working routes.
 */
#include "platform/print/printer_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/ini_file.h"
#include "tests/build_tree.h"

namespace platform::print {
namespace {

namespace fs = std::filesystem;

TEST(PrinterMapTest, RoutesByNameThenCatchAllThenCupsDefaults) {
  PrinterMap map;
  map.Set("pxqt", {SinkKind::kDevice, "/dev/usb/lp0", "", 0});
  map.Set("\\\\COUNTER2\\pxqt", {SinkKind::kTcp, "192.168.1.12", "", 9100});
  // A line that read both ways, as UTF-8 where GBK 1楼 was meant.
  map.Set("1¥", {SinkKind::kTcp, "192.168.1.21", "", 9100});
  // The copy is made before "*" is added, so the same lines are checked both with and without a
  // catch-all.
  PrinterMap with_catch_all = map;
  with_catch_all.Set("*", {SinkKind::kFolder, "/srv/jobs", "", 0});

  struct Case {
    const PrinterMap* map;
    const char* name;
    PrintSink want;
  };
  // A share with no line of its own goes to queue pxqt on server COUNTER3. A "*" line wins over
  // both CUPS fallbacks, but never over a name's own line.
  const Case cases[] = {
      {&map, "pxqt", {SinkKind::kDevice, "/dev/usb/lp0", "", 0}},
      {&map, "PXQT", {SinkKind::kDevice, "/dev/usb/lp0", "", 0}},  // any case
      {&map, "\\\\counter2\\PXQT", {SinkKind::kTcp, "192.168.1.12", "", 9100}},
      {&map, "1楼", {SinkKind::kTcp, "192.168.1.21", "", 9100}},
      // Without a line: this computer's CUPS queue, or the share's computer's.
      {&map, "kitchen", {SinkKind::kCups, "kitchen", "", 0}},
      {&map, "\\\\COUNTER3\\pxqt", {SinkKind::kCups, "pxqt", "COUNTER3", 0}},
      {&with_catch_all, "pxqt", {SinkKind::kDevice, "/dev/usb/lp0", "", 0}},
      {&with_catch_all, "kitchen", {SinkKind::kFolder, "/srv/jobs", "", 0}},
      {&with_catch_all,
       "\\\\COUNTER3\\pxqt",
       {SinkKind::kFolder, "/srv/jobs", "", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<PrintSink> sink = c.map->Route(c.name);
    ASSERT_TRUE(sink.ok()) << sink.reason();
    EXPECT_EQ(*sink, c.want);
  }
}

TEST(PrinterMapTest, NamesThatAreNoPrinterHaveNoRoute) {
  const PrinterMap map;
  // Each name fails differently: empty, a plain name with a space, a share without a host, a queue
  // with a space, a host that is no host name, and a backslash name not in share form.
  const char* names[] = {"",
                         "my printer",
                         "\\\\\\pxqt",
                         "\\\\COUNTER2\\my queue",
                         "\\\\$(reboot)\\pxqt",
                         "a\\b"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(map.Route(name).ok());
  }
}

TEST(LoadPrinterMapTest, ReadsThePrintersSectionAndKeepsBadLinesRefused) {
  std::string pattern = (fs::path(testing::TempDir()) / "map-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  // The CRLF line ends and a trailing [Other] section show that only [Printers] keys become
  // routes; "bar" then falls through to CUPS.
  std::ofstream(folder / "LocalSysInfo.ini")
      << "[Printers]\r\n"
         "pxqt=folder:jobs\r\n"
         "\\\\COUNTER2\\pxqt=tcp:192.168.1.12:9100\r\n"
         "kitchen=lpr:kitchen\r\n"
         "[Other]\r\n"
         "bar=device:/dev/usb/lp1\r\n";
  const files::IniFile ini(folder / "LocalSysInfo.ini");
  const PrinterMap map = LoadPrinterMap(ini, folder);

  const core::Result<PrintSink> local = map.Route("PXQT");
  ASSERT_TRUE(local.ok()) << local.reason();
  // "folder:jobs" is relative, so it is taken inside the folder passed as base_dir.
  EXPECT_EQ(*local,
            (PrintSink{SinkKind::kFolder, (folder / "jobs").string(), "", 0}));
  const core::Result<PrintSink> shared = map.Route("\\\\COUNTER2\\pxqt");
  ASSERT_TRUE(shared.ok()) << shared.reason();
  EXPECT_EQ(shared->target, "192.168.1.12");
  // A line that cannot be read does not fall back to CUPS.
  const core::Result<PrintSink> kitchen = map.Route("kitchen");
  ASSERT_FALSE(kitchen.ok());
  // The refusal's reason must mention the lpr prefix of the line that could not be read.
  EXPECT_NE(kitchen.reason().find("lpr"), std::string::npos);
  // Other sections are not printers.
  EXPECT_EQ(map.Route("bar")->kind, SinkKind::kCups);
  fs::remove_all(folder);
}

// The README's [Printers] blocks, as a site copies them into its settings
// file: every line is a route that the settings reader takes as written.
TEST(LoadPrinterMapTest, TheReadmesPrinterBlocksAreRoutes) {
  std::ifstream readme(fs::path(QV_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(readme);
  std::vector<std::vector<std::string>> blocks;  // the lines below the head
  bool in_block = false;
  for (std::string line; std::getline(readme, line);) {
    // A block starts at a line that is exactly "[Printers]" indented four spaces. The indented,
    // non-blank lines after it are its settings, and any other line ends it.
    if (line == "    [Printers]") {
      blocks.emplace_back();
      in_block = true;
    } else if (in_block && line.starts_with("    ") && line.size() > 4) {
      blocks.back().push_back(line.substr(4));
    } else {
      in_block = false;
    }
  }
  ASSERT_FALSE(blocks.empty());
  std::string pattern = (fs::path(testing::TempDir()) / "readme-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  for (const std::vector<std::string>& block : blocks) {
    {
      // The inner scope closes the stream, so the file is written out before IniFile reads it.
      std::ofstream ini(folder / "handSet.ini");
      ini << "[Printers]\n";
      for (const std::string& line : block) ini << line << "\n";
    }
    const PrinterMap map =
        LoadPrinterMap(files::IniFile(folder / "handSet.ini"), folder);
    for (const std::string& line : block) {
      SCOPED_TRACE(line);
      const std::size_t equals = line.find('=');
      ASSERT_NE(equals, std::string::npos);
      const std::string name = line.substr(0, equals);
      const core::Result<PrintSink> sink =
          map.Route(name == "*" ? "ANY" : name);
      ASSERT_TRUE(sink.ok()) << sink.reason();
      // No routed target may contain a space or a semicolon.
      EXPECT_EQ(sink->target.find_first_of(" ;"), std::string::npos)
          << sink->target;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::print
