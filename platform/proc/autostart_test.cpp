/*
 * Tests the autostart functions in a scratch folder: a write and read round trip, the Exec quoting
 * of awkward paths, the skip of unchanged writes, removal, refusal of bad names and programs, and
 * the folder taken from the environment. Every test except the last passes its own folder. The
 * last only computes paths and writes no file.
 */
#include "platform/proc/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/core/error.h"
#include "platform/proc/proc_test_support.h"

namespace platform::proc {
namespace {

using testing::ScratchFolder;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AutostartTest, WritesAReadableDesktopEntry) {
  ScratchFolder scratch;
  const std::filesystem::path folder =
      scratch.path() / "autostart";  // made on demand
  // The folder does not exist yet, so this also checks that the write creates it.
  WriteAutostartEntry("QvHandSet", "/opt/qv/QvHandSet", folder);
  const std::string text = ReadText(folder / "QvHandSet.desktop");
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"/opt/qv/QvHandSet\"\n"), std::string::npos)
      << text;
  // Reading back must undo both escaping layers and give the exact path that was written.
  EXPECT_EQ(ReadAutostartEntry("QvHandSet", folder), "/opt/qv/QvHandSet");
}

TEST(AutostartTest, QuotesTheProgramAsTheDesktopEntryRulesSay) {
  ScratchFolder scratch;
  struct Case {
    const char* path;
    const char*
        exec_line;  // as the desktop-entry quoting and string rules want it
  };
  // Raw strings show the bytes as they stand in the file. A quote in the path becomes \\" and a
  // backslash becomes four backslashes.
  const Case cases[] = {
      {"/opt/my shop/QvHandSet",
       R"(Exec="/opt/my shop/QvHandSet")"},                       // a blank
      {"/opt/a\"b/QvHandSet", R"(Exec="/opt/a\\"b/QvHandSet")"},  // a quote
      {"/opt/a\\b/QvHandSet",
       R"(Exec="/opt/a\\\\b/QvHandSet")"},  // a backslash: four
      {"/opt/$H/`x`/QvHandSet",
       R"(Exec="/opt/\\$H/\\`x\\`/QvHandSet")"},  // shell characters
      {"/opt/100%/QvHandSet",
       R"(Exec="/opt/100%%/QvHandSet")"},  // a field-code character
      {"/opt/菜谱/QvHandSet",
       R"(Exec="/opt/菜谱/QvHandSet")"},  // UTF-8 stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case rewrites the same entry name, so each write replaces the file of the case before
    // it.
    WriteAutostartEntry("QvHandSet", c.path, scratch.path());
    const std::string text = ReadText(scratch.path() / "QvHandSet.desktop");
    EXPECT_NE(text.find(std::string("\n") + c.exec_line + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadAutostartEntry("QvHandSet", scratch.path()), c.path);
  }
}

TEST(AutostartTest, UnchangedEntryIsNotRewritten) {
  ScratchFolder scratch;
  WriteAutostartEntry("QvHandSet", "/opt/qv/QvHandSet", scratch.path());
  struct stat before {};
  ASSERT_EQ(::stat((scratch.path() / "QvHandSet.desktop").c_str(), &before), 0);
  WriteAutostartEntry("QvHandSet", "/opt/qv/QvHandSet", scratch.path());
  struct stat after {};
  ASSERT_EQ(::stat((scratch.path() / "QvHandSet.desktop").c_str(), &after), 0);
  // The same inode shows that the second write skipped the temporary file and the rename.
  EXPECT_EQ(before.st_ino,
            after.st_ino);  // a rewrite would rename a new file in

  // A different program must still be written.
  WriteAutostartEntry("QvHandSet", "/srv/qv/QvHandSet", scratch.path());
  EXPECT_EQ(ReadAutostartEntry("QvHandSet", scratch.path()),
            "/srv/qv/QvHandSet");
}

TEST(AutostartTest, RemoveTakesTheEntryAway) {
  ScratchFolder scratch;
  // For a missing entry, reading gives nullopt and removing gives false, and neither throws.
  EXPECT_FALSE(ReadAutostartEntry("QvHandSet", scratch.path()));
  EXPECT_FALSE(RemoveAutostartEntry("QvHandSet", scratch.path()));
  WriteAutostartEntry("QvHandSet", "/opt/qv/QvHandSet", scratch.path());
  EXPECT_TRUE(RemoveAutostartEntry("QvHandSet", scratch.path()));
  EXPECT_FALSE(ReadAutostartEntry("QvHandSet", scratch.path()));
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "QvHandSet.desktop"));
}

TEST(AutostartTest, RefusesBadNamesAndPrograms) {
  ScratchFolder scratch;
  for (const char* name : {"", "..", "../evil", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(WriteAutostartEntry(name, "/opt/qv/QvHandSet", scratch.path()),
                 core::FormatError);
    EXPECT_THROW((void)RemoveAutostartEntry(name, scratch.path()),
                 core::FormatError);
  }
  EXPECT_THROW(WriteAutostartEntry("QvHandSet", "QvHandSet", scratch.path()),
               core::FormatError);  // not absolute
  EXPECT_THROW(
      WriteAutostartEntry("QvHandSet", "/opt/qv\nExec=/bin/sh", scratch.path()),
      core::FormatError);  // would add a line
  // An empty folder shows that each refusal came before any file was created, the temporary file
  // included.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// The HOME check comes after XDG_CONFIG_HOME is unset, because an absolute XDG_CONFIG_HOME would
// win.
TEST(AutostartTest, FolderFollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  EXPECT_EQ(AutostartFolder(), "/srv/config/autostart");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/cashier", 1);
  EXPECT_EQ(AutostartFolder(), "/home/cashier/.config/autostart");
}

}  // namespace
}  // namespace platform::proc
