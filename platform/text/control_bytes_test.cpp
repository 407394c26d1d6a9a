/*
 * Checks that control bytes become blanks and that other bytes, including UTF-8 and GBK, are left
 * alone.
 */
#include "platform/text/control_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(BlankControlBytesTest, ControlBytesBecomeBlanks) {
  // The literal is split so that the hex escape \x7F does not swallow the following 'd'.
  EXPECT_EQ(BlankControlBytes("a\r\nb\tc\x7F"
                              "d"),
            "a  b c d");
  // An explicit length of 3 keeps the NUL byte, which a plain C string would end at.
  EXPECT_EQ(BlankControlBytes(std::string_view("x\0y", 3)), "x y");
  EXPECT_EQ(BlankControlBytes("红烧肉 ~"), "红烧肉 ~");  // UTF-8 untouched
  EXPECT_EQ(BlankControlBytes(GbkText("\xE9\x46\n")).bytes(), "\xE9\x46 ");
  EXPECT_EQ(BlankControlBytes(""), "");
}

}  // namespace
}  // namespace platform::text
