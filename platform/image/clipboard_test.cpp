/*
 * Checks that Watch calls at once, that a throwing watcher's error reaches the handler while the
 * other watcher still runs, and that Unwatch stops the calls. A 96 x 48 metafile picture must hide
 * the earlier text and report 2540 x 1270.
 */
#include "platform/image/clipboard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace platform::image {
namespace {

TEST(ClipboardTest, WatchersHearJoiningAndEveryChange) {
  Clipboard clipboard;
  int first = 0, second = 0, errors = 0;
  clipboard.set_error_handler([&errors](std::exception_ptr) { ++errors; });
  const Clipboard::WatchId a = clipboard.Watch([&] {
    ++first;
    throw std::runtime_error("watcher failed");
  });
  clipboard.Watch([&] { ++second; });
  EXPECT_EQ(first, 1);  // told once on joining
  EXPECT_EQ(second, 1);
  clipboard.SetText("扫码");
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);  // still told after the first one threw
  // One error from joining and one from SetText.
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(clipboard.Text(), "扫码");

  clipboard.Unwatch(a);
  clipboard.SetVector(VectorPicture(96, 48), /*as_metafile_picture=*/true);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(clipboard.Text(), std::nullopt);
  EXPECT_EQ(clipboard.kind(), Clipboard::Kind::kMetafilePicture);
  EXPECT_EQ(clipboard.MetafileSizeHmm(), (TextSize{2540, 1270}));
}

}  // namespace
}  // namespace platform::image
