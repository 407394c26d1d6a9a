#include "gateway/print/escpos_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace gateway::print {
namespace {

using platform::text::GbkText;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

std::string Tags(std::string_view bytes) {
  return EscPosToTags(bytes).tags.bytes();
}
std::string Back(std::string_view tags, std::string_view bitmap = {}) {
  return TagsToEscPos(GbkText(std::string(tags)), bitmap);
}

TEST(EscPosTagsTest, CommandsAndTagsBothWays) {
  struct Case {
    std::string bytes;
    std::string tags;
  };
  const Case cases[] = {
      // Initialise, a line of GBK text, feed and cut.
      {"\x1b@" + std::string("\xb2\xe2\xca\xd4") + Bytes({0x1d, 0x56, 0x42, 1}),
       "<Init>\xb2\xe2\xca\xd4<FeedCut>"},
      {Bytes({0x1c, 0x21, 0x0c}), "<USize Width=\"2\" Height=\"2\">"},
      {Bytes({0x1c, 0x21, 0x04}), "<USize Width=\"2\" Height=\"1\">"},
      {Bytes({0x1d, 0x21, 0x11}), "<TSize Width=\"2\" Height=\"2\">"},
      {Bytes({0x1d, 0x21, 0x70}), "<TSize Width=\"8\" Height=\"1\">"},
      {Bytes({0x1b, 0x21, 0x30}), "<PMode Val=\"48\">"},
      {Bytes({0x1b, 0x61, 0x01}), "<Algin Val=\"1\">"},
      {Bytes({0x1b, 0x72, 0x01}), "<Color Val=\"1\">"},
      {Bytes({0x1b, 0x33, 0x18}), "<VSpace Val=\"24\">"},
      {Bytes({0x1d, 0x2f, 0x03}), "<PrintBmp Val=\"3\">"},
      {Bytes({0x1b, 0x70, 0x30, 0x19, 0xfa}), "<CashBox>"},
      // The whole bar-code sequence the tag stands for.
      {Bytes({0x1d, 0x77, 2, 0x1d, 0x48, 1, 0x1d, 0x66, 0, 0x1d, 0x68, 100,
              0x1d, 0x6b, 4}) +
           "/XIAOFSN/" + std::string(1, '\0'),
       "<CodeBar>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    EXPECT_EQ(Tags(c.bytes), c.tags);
    EXPECT_EQ(Back(c.tags), c.bytes);
  }
}

TEST(EscPosTagsTest, OneWayCommandsAndTags) {
  struct Case {
    std::string bytes;
    std::string tags;
  };
  const Case to_tags[] = {
      // Another cut form is dropped to its parameter byte.
      {Bytes({0x1d, 0x56, 0x00}) + "x", std::string(1, '\0') + "x"},
      {Bytes({0x1d, 0x56, 0x31}), "<CutPape>"},
      {Bytes({0x1b, 0x4c, 0x05, 0x07}), "<Left Val=\"5\">"},
      {Bytes({0x1b, 0x42, 0x03, 0x02}), "<Beep Val=\"3\">"},
      {Bytes({0x1b, 0x43, 0x03, 1, 2}), "<Beep Val=\"3\">"},
      {Bytes({0x1b, 0x08, 0x04, 1, 2, 3}), "<Beep Val=\"4\">"},
      {Bytes({0x1b, 0x07}), "<BYBeep Val=\"1\">"},
      // An unknown command loses its two bytes only.
      {Bytes({0x1b, 0x45, 0x01}) + "A",
       "\x01"
       "A"},
      // A command byte at the very end is ordinary.
      {"ab" + Bytes({0x1b}), "ab\x1b"},
      // A truncated command: its parameter reads as 0.
      {Bytes({0x1b, 0x61}), "<Algin Val=\"0\">"},
      {Bytes({0x1c, 0x21}), "<USize Width=\"1\" Height=\"1\">"},
  };
  for (const Case& c : to_tags) {
    SCOPED_TRACE(c.tags);
    EXPECT_EQ(Tags(c.bytes), c.tags);
  }
  const Case to_bytes[] = {
      {Bytes({0x0a, 0x0e, 1, 1, 1}), "<BYBeep Val=\"1\">"},  // nothing left
      {Bytes({0x10, 0x14, 1, 1, 1}), "<BYBee0>"},
      {Bytes({0x1b, 0x42, 0x03, 0x06}), "<Beep Val=\"3\">"},
      {Bytes({0x1b, 0x40}), "<InitPrint>"},
      // The character after these is theirs.
      {Bytes({0x1d, 0x56, 0x31}) + "b", "<CutPape>ab"},
      {Bytes({0x1d, 0x56, 0x42, 0x01}) + "\n", "<FeedCut>\r\n"},
      // No reverse of <Left>: "<", the name and the blank go, the rest stays.
      {"Val=\"5\">", "<Left Val=\"5\">"},
      {"z", "<Nope>z"},
      // Values: a number that cannot be read is 1, the byte is taken modulo
      // 256, sizes without Val count, a missing size is 1, sizes stop at 8.
      {Bytes({0x1b, 0x61, 0x01}), "<Algin Val=\"x\">"},
      {Bytes({0x1b, 0x61, 0x02}), "<Algin Val=\"258\">"},
      {Bytes({0x1b, 0x61, 0xff}), "<Algin Val=\"-1\">"},
      {Bytes({0x1b, 0x61, 0x10}), "<Algin Width=\"2\">"},
      {Bytes({0x1d, 0x21, 0x77}), "<TSize Width=\"9\" Height=\"12\">"},
      {Bytes({0x1d, 0x21, 0x05}), "<TSize Val=\"5\" Width=\"3\">"},
      // Only attributes before the tag's ">" count.
      {Bytes({0x1b, 0x61, 0x00}) + " Val=\"3\"", "<Algin> Val=\"3\""},
      // Truncated at the end: taken as far as it goes.
      {Bytes({0x1b, 0x61, 0x01}), "<Algin Val=\"1\""},
      {Bytes({0x1d, 0x56, 0x42, 0x01}), "<FeedCut>"},
      {Bytes({0x1b, 0x40}), "<Init"},
      {"", "<"},
  };
  for (const Case& c : to_bytes) {
    SCOPED_TRACE(c.tags);
    EXPECT_EQ(Back(c.tags), c.bytes);
  }
}

TEST(EscPosTagsTest, KeepsTheLastBitImageForItsTag) {
  // GS * 1 1: eight data bytes, then text; a second one replaces the first.
  const std::string first = Bytes({0x1d, 0x2a, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::string second = Bytes({0x1d, 0x2a, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9});
  const TagText converted = EscPosToTags(first + "ab" + second + "c");
  EXPECT_EQ(converted.tags.bytes(), "<Bmp>ab<Bmp>c");
  EXPECT_EQ(converted.bitmap, second.substr(2));
  EXPECT_EQ(Back("<Bmp>", converted.bitmap), second);
  EXPECT_EQ(EscPosToTags("plain").bitmap, "");
}

TEST(EscPosTagsTest, ATruncatedBitImageAtTheEndTakesWhatIsThere) {
  struct Case {
    std::string bytes;
    std::string bitmap;
  };
  const Case cases[] = {
      // 2 x 3 x 8 = 48 data bytes promised, 3 there.
      {Bytes({0x1d, 0x2a, 2, 3, 7, 7, 7}), Bytes({2, 3, 7, 7, 7})},
      {Bytes({0x1d, 0x2a, 2, 3}), Bytes({2, 3})},
      {Bytes({0x1d, 0x2a, 0xff}), Bytes({0xff, 0})},  // y past the end: 0
      {Bytes({0x1d, 0x2a}), Bytes({0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    const TagText converted = EscPosToTags("x" + c.bytes);
    EXPECT_EQ(converted.tags.bytes(), "x<Bmp>");
    EXPECT_EQ(converted.bitmap, c.bitmap);
  }
}

}  // namespace
}  // namespace gateway::print
