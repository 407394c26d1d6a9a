/*
 * Tests that NotifyUser falls back to one "caption: text" line on standard error whenever it
 * cannot show a box: no display named, an offscreen or minimal platform, an unreachable display, a
 * worker thread, and a host application without a screen. Each case first sets all three display
 * variables through SetDisplayEnvironment, and standard error is captured only around the call.
 * The last test leaves a QApplication behind for the rest of the process, which is why the first
 * test checks for one before each case.
 */
#include "platform/ui/notify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <cstdlib>
#include <string>
#include <thread>

namespace platform::ui {
namespace {

using ::testing::EndsWith;

// Each case sets the whole display environment it needs.
void SetDisplayEnvironment(const char* qpa, const char* x11,
                           const char* wayland) {
  // A null value unsets the variable, so a value left by an earlier case cannot change this one;
  // setenv's last argument 1 overwrites an existing value.
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  set("QT_QPA_PLATFORM", qpa);
  set("DISPLAY", x11);
  set("WAYLAND_DISPLAY", wayland);
}

// Everything written to standard error during the call is returned, Qt's own warnings included,
// which is why some tests match only the end.
std::string NotifyAndCaptureStandardError(std::string_view caption,
                                          std::string_view text) {
  testing::internal::CaptureStderr();
  NotifyUser(caption, text);
  return testing::internal::GetCapturedStderr();
}

TEST(NotifyUserTest, WithoutAScreenWritesTheTextToStandardErrorAtOnce) {
  struct Case {
    const char* why;
    const char* qpa;
    const char* x11;
    const char* wayland;
  };
  const Case cases[] = {
      {"no display named", nullptr, nullptr, nullptr},
      {"offscreen asked for, even with a display", "offscreen", ":0", nullptr},
      {"offscreen with options", "offscreen:fontengine=freetype", nullptr,
       "wayland-0"},
      {"minimal platform", "minimal", ":0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A QApplication made earlier in the process is never removed, so the "none started" check
    // applies only when none existed before this case.
    const bool had_application = QCoreApplication::instance() != nullptr;
    SetDisplayEnvironment(c.qpa, c.x11, c.wayland);
    EXPECT_EQ(NotifyAndCaptureStandardError("test", "123456789"),
              "test: 123456789\n");
    // Nothing to show on, so no application is started for it.
    if (!had_application) {
      EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
  }
}

TEST(NotifyUserTest, UnreachableDisplayFallsBackToStandardError) {
  struct stat unused;
  // With an X socket for :987 present, the display could be reached and a real box would wait for
  // a click, so the test is skipped instead.
  if (stat("/tmp/.X11-unix/X987", &unused) == 0) {
    GTEST_SKIP() << "display :987 exists here";
  }
  SetDisplayEnvironment(nullptr, ":987", nullptr);
  // Qt may add its own warning about the display before our line.
  EXPECT_THAT(NotifyAndCaptureStandardError("test", "收银"),
              EndsWith("test: 收银\n"));
}

TEST(NotifyUserTest, FromAnotherThreadWritesToStandardError) {
  SetDisplayEnvironment(nullptr, ":987", nullptr);
  std::string written;
  testing::internal::CaptureStderr();
  // StartApplication returns without a QApplication when gettid differs from getpid, so a worker
  // thread gets the standard error line even though a display is named.
  std::thread caller([] { NotifyUser("test", "from a worker"); });
  caller.join();
  written = testing::internal::GetCapturedStderr();
  EXPECT_THAT(written, EndsWith("test: from a worker\n"));
}

TEST(NotifyUserTest, HostApplicationWithoutScreenWritesToStandardError) {
  SetDisplayEnvironment("offscreen", ":0", nullptr);
  static int argc = 1;
  static char program[] = "notify_test";
  static char* argv[] = {program, nullptr};
  // argc and argv are static because QApplication keeps references to them; this application is
  // never deleted.
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
  EXPECT_EQ(NotifyAndCaptureStandardError("test", "abc"), "test: abc\n");
}

}  // namespace
}  // namespace platform::ui
