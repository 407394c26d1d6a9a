#include "platform/text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(EncodeBase64Test, MatchesTheRfc4648ExamplesAndUsesTheWholeAlphabet) {
  EXPECT_EQ(EncodeBase64("fooba"), "Zm9vYmE=");   // one byte short: one '='
  EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");  // whole groups: none
  // Every byte value once: each of the 64 letters comes out.
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  EXPECT_EQ(EncodeBase64(all_bytes),
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v"
            "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5f"
            "YGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
            "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
            "wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v"
            "8PHy8/T19vf4+fr7/P3+/w==");
}

}  // namespace
}  // namespace platform::text
