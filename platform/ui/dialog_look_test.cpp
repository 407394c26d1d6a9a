// The dialog look: the skin lookup and the centring as pure functions, the
// host window found among this process's real windows (offscreen).
#include "platform/ui/dialog_look.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <string>

#include "platform/ui/offscreen_app_testing.h"

namespace platform::ui {
namespace {

// 4, -1 and 1000 lie outside the four skins and must fall back to the default entry. The EXPECT_NE
// shows that the skins carry their own colours.
TEST(SkinForTest, ChoosesBySkinIndexAndFallsBackToTheDefault) {
  struct Case {
    int index;
    std::string name;
  };
  const Case cases[] = {{0, "默认"}, {1, "海蓝"},  {2, "翠绿"},   {3, "夜色"},
                        {4, "默认"}, {-1, "默认"}, {1000, "默认"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(SkinFor(c.index).name, c.name);
  }
  EXPECT_NE(SkinFor(1).window, SkinFor(3).window);
}

TEST(CentredOnTest, PutsTheWindowInTheMiddleOfTheArea) {
  struct Case {
    QRect area;
    QSize size;
    QPoint want;
  };
  // (100 + (300 - 100) / 2, 50 + (300 - 100) / 2) = (200, 150). The last case is larger than its
  // area and gets a negative corner.
  const Case cases[] = {
      {QRect(0, 0, 800, 600), QSize(400, 200), QPoint(200, 200)},
      {QRect(100, 50, 300, 300), QSize(100, 100), QPoint(200, 150)},
      {QRect(0, 0, 300, 200), QSize(500, 400), QPoint(-100, -100)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentredOn(c.area, c.size), c.want);
  }
}

// Finds no window for any id. HostWindow must then return nullptr even for a live window's handle.
QWidget* NoWindow(WId) { return nullptr; }

TEST(HostWindowTest, OnlyAWindowOfThisProcessIsTheHost) {
  EnsureOffscreenApplication();
  QWidget host;
  host.resize(600, 400);
  host.show();
  // The host owns `inner` and deletes it. WA_NativeWindow gives `inner` a native id of its own, so
  // HostWindow must climb from it to `host`.
  QWidget* inner = new QWidget(&host);
  inner->setAttribute(Qt::WA_NativeWindow);
  inner->show();

  EXPECT_EQ(HostWindow(0), nullptr);
  EXPECT_EQ(HostWindow(HandleOf(&host)), &host);
  EXPECT_EQ(HostWindow(HandleOf(inner)), &host);  // its top-level window
  EXPECT_EQ(HostWindow(0x7ffffff0), nullptr);     // no window here
  EXPECT_EQ(HostWindow(HandleOf(&host), &NoWindow), nullptr);
}

TEST(PlaceDialogTest, CentresOnTheHostOrOnTheScreen) {
  EnsureOffscreenApplication();
  QWidget host;
  host.setGeometry(40, 30, 600, 400);
  host.show();
  QDialog child;
  child.resize(200, 100);
  PlaceDialog(&child, &host);
  EXPECT_EQ(child.parentWidget(), &host);
  EXPECT_TRUE(child.isWindow());
  // Centres are compared rather than corners, so the result does not depend on the frame margins
  // of the offscreen platform.
  EXPECT_EQ(child.frameGeometry().center(), host.frameGeometry().center());

  QDialog alone;
  alone.resize(200, 100);
  PlaceDialog(&alone, nullptr);
  EXPECT_EQ(alone.parentWidget(), nullptr);
  // With no host the area is the primary screen's available geometry, the same one PlaceDialog
  // reads through ScreenOf(nullptr).
  EXPECT_EQ(alone.pos(),
            CentredOn(QGuiApplication::primaryScreen()->availableGeometry(),
                      QSize(200, 100)));
}

}  // namespace
}  // namespace platform::ui
