/*
 * Checks which of the two settings files supplies the [Printers] routes for a temporary program
 * folder. Each case writes one combination of files, then compares the chosen file's name and
 * where the printer "pxqt" would print.
 */
#include "platform/print/site_printers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/atomic_file.h"

namespace platform::print {
namespace {

namespace fs = std::filesystem;

// Which file's [Printers] serve a folder with the site settings
// (handSet.ini) and the libraries' older settings (LocalSysInfo.ini).
TEST(SitePrintersTest, HandSetIniFirstLocalSysInfoOnlyWithoutItsSection) {
  std::string pattern = (fs::path(testing::TempDir()) / "site-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path app = pattern;
  struct Case {
    const char* why;
    const char* hand_set;        // nullptr: no file
    const char* local_sys_info;  // nullptr: no file
    std::optional<std::string> file;
    // A nullopt here means "pxqt" falls to the default route instead of a folder.
    std::optional<std::string> pxqt_folder;  // where "pxqt" prints
  };
  // The second case shows that an empty section in handSet.ini still blocks the fallback, so
  // "pxqt" gets no folder.
  const Case cases[] = {
      {"both files: the site settings win", "[Printers]\r\n*=folder:site\r\n",
       "[Printers]\r\n*=folder:library\r\n", "handSet.ini", "site"},
      {"an empty section still decides: no fallback",
       "[HandSetInfo]\r\n[Printers]\r\n", "[Printers]\r\n*=folder:library\r\n",
       "handSet.ini", std::nullopt},
      {"no section in the site settings: the older file",
       "[HandSetInfo]\r\nStartWait=0\r\n", "[Printers]\r\npxqt=folder:lib\r\n",
       "LocalSysInfo.ini", "lib"},
      {"no site settings at all", nullptr, "[Printers]\r\n*=folder:lib\r\n",
       "LocalSysInfo.ini", "lib"},
      {"neither has routes", "[HandSetInfo]\r\n", "[Collect]\r\nJzErm=1\r\n",
       std::nullopt, std::nullopt},
      {"no files", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Cleared each round so one case's files cannot decide the next.
    fs::remove_all(app / "SystemSet");
    if (c.hand_set) {
      files::WriteFileAtomically(app / "SystemSet" / "handSet.ini", c.hand_set);
    }
    if (c.local_sys_info) {
      files::WriteFileAtomically(app / "SystemSet" / "LocalSysInfo.ini",
                                 c.local_sys_info);
    }
    const std::optional<fs::path> file = SitePrinterRoutesFile(app);
    ASSERT_EQ(file.has_value(), c.file.has_value());
    if (file) {
      EXPECT_EQ(file->filename(), *c.file);
    }
    // Route must succeed even with no routes at all, so a lookup never fails for lack of settings.
    const core::Result<PrintSink> sink = LoadSitePrinterMap(app).Route("pxqt");
    ASSERT_TRUE(sink.ok()) << sink.reason();
    if (c.pxqt_folder) {
      // A route's relative folder comes back joined to the program folder, so "site" or "lib" ends
      // up under app.
      EXPECT_EQ(*sink, (PrintSink{SinkKind::kFolder,
                                  (app / *c.pxqt_folder).string(), "", 0}));
    } else {
      EXPECT_EQ(sink->kind, SinkKind::kCups);  // this computer's own queue
    }
  }
  fs::remove_all(app);
}

}  // namespace
}  // namespace platform::print
