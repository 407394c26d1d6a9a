/*
 * Checks which host names IsPlainHostName accepts and refuses. Checks that a shared name with an
 * unplain host is refused even under a catch-all route, and that FromSettings reads its routes
 * from SystemSet\LocalSysInfo.ini.
 */
#include "backoffice/common/print/ticket_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace backoffice::common {
namespace {

namespace fs = std::filesystem;

TEST(IsPlainHostNameTest, LettersDigitsDotsHyphensUnderscores) {
  for (const char* name : {"POS2", "pos-2.shop_lan", "192.168.1.20"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsPlainHostName(name));
  }
  for (const char* name : {"", "a;b", "a b", "-x", "a\\b", "$(reboot)",
                           "fe80::1", "a/b", "pos2\n"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsPlainHostName(name));
  }
}

TEST(TicketPrinterTest, ASharedNameNeedsAPlainHost) {
  const fs::path dir = fs::path(testing::TempDir()) / "ticket-printer";
  fs::remove_all(dir);
  fs::create_directories(dir / "jobs");
  platform::print::PrinterMap map;
  // The "*" route catches every name, so below only the host check can refuse a shared name.
  map.Set("*",
          {platform::print::SinkKind::kFolder, (dir / "jobs").string(), "", 0});
  TicketPrinter printer(std::move(map));
  EXPECT_TRUE(printer.Known("pxqt"));
  EXPECT_TRUE(printer.Known("\\\\POS2\\pxqt"));
  EXPECT_TRUE(printer.ShareAnswers("\\\\POS2\\pxqt"));  // a folder answers
  // Even where every name has a route, "a;b" is no computer.
  EXPECT_FALSE(printer.Known("\\\\a;b\\pxqt"));
  EXPECT_FALSE(printer.ShareAnswers("\\\\a;b\\pxqt"));
  const platform::print::PrintOutcome refused =
      printer.RawPrint("lmra bill cash", "x", "\\\\a;b\\pxqt");
  EXPECT_FALSE(refused.printed);
  EXPECT_EQ(refused.message, "\\\\a;b\\pxqt 打印机未连接.");
  // The refused job left the folder empty; the next job, to a plain host, is what fills it.
  EXPECT_TRUE(fs::is_empty(dir / "jobs"));
  EXPECT_TRUE(
      printer.RawPrint("lmra bill cash", "x", "\\\\POS2\\pxqt").printed);
  EXPECT_FALSE(fs::is_empty(dir / "jobs"));
}

TEST(TicketPrinterTest, RoutesFromTheLibrarySettings) {
  const fs::path dir = fs::path(testing::TempDir()) / "ticket-settings";
  fs::remove_all(dir);
  fs::create_directories(dir / "SystemSet");
  fs::create_directories(dir / "prints");
  std::ofstream(dir / "SystemSet" / "LocalSysInfo.ini", std::ios::binary)
      << "[Printers]\r\npxqt=folder:prints\r\n";
  TicketPrinter printer = TicketPrinter::FromSettings(dir);
  // "PXQT" is looked up against the "pxqt" key and must still print. The route's relative folder
  // resolves under the host folder, and its first job is named 000001.prn.
  EXPECT_TRUE(printer.RawPrint("doc", "bytes", "PXQT").printed);
  EXPECT_TRUE(fs::exists(dir / "prints" / "000001.prn"));
  // Without a settings file, only the computer's own queues are known.
  EXPECT_FALSE(TicketPrinter::FromSettings(dir / "none").Known("my printer"));
}

}  // namespace
}  // namespace backoffice::common
