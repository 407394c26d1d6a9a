#include "platform/text/file_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(DetectFileEncodingTest, DecidesForTheWholeFile) {
  struct Case {
    const char* why;
    std::string bytes;
    FileEncoding want;
  };
  const Case cases[] = {
      {"empty", "", FileEncoding::kGbk},
      {"ASCII only: as a new file", "[HandSetInfo]\r\nServerName=.\r\n",
       FileEncoding::kGbk},
      {"Chinese in UTF-8 (nano, vi)", "ComputerName=收银一\n",
       FileEncoding::kUtf8},
      {"Chinese in GBK", "ComputerName=\xCA\xD5\xD2\xF8\xD2\xBB\r\n",
       FileEncoding::kGbk},
      {"one UTF-8 line after GBK lines is still a GBK file",
       "A=\xCA\xD5\r\nB=收银\r\n", FileEncoding::kGbk},
      {"a mark before ASCII", "\xEF\xBB\xBF[A]\r\nk=v\r\n",
       FileEncoding::kUtf8WithBom},
      {"a mark decides even before bytes that are no UTF-8",
       "\xEF\xBB\xBFk=\xCA\xD5\r\n", FileEncoding::kUtf8WithBom},
      {"GBK 一 (D2 BB) is well-formed UTF-8 (a Cyrillic letter)",
       "ComputerName=\xD2\xBB\r\n", FileEncoding::kGbk},
      {"GBK pair read as a UTF-8 control character", "k=\xC2\x80\r\n",
       FileEncoding::kGbk},
      {"GBK 联通 looks like overlong UTF-8", "k=\xC1\xAA\xCD\xA8\r\n",
       FileEncoding::kGbk},
      {"UTF-8 signs of Latin-1 alone", "Sign=¥ 5°\n", FileEncoding::kUtf8},
      {"UTF-8 accents beside Chinese", "Eng=Café\nName=咖啡\n",
       FileEncoding::kUtf8},
      {"UTF-8 of four bytes", "memo=好😀\n", FileEncoding::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DetectFileEncoding(c.bytes), c.want);
  }
}

TEST(FileTextTest, ReadsAndWritesEachEncoding) {
  struct Case {
    FileEncoding encoding;
    std::string text;   // UTF-8
    std::string bytes;  // on disk, without the mark
  };
  const Case cases[] = {
      {FileEncoding::kGbk, "收银一", "\xCA\xD5\xD2\xF8\xD2\xBB"},
      {FileEncoding::kUtf8, "收银一", "收银一"},
      {FileEncoding::kUtf8WithBom, "收银一", "收银一"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    EXPECT_EQ(DecodeFileText(c.bytes, c.encoding), c.text);
    EXPECT_EQ(EncodeFileText(c.text, c.encoding), c.bytes);
  }
  // What an encoding cannot hold, or bytes that are none of it: '?'.
  EXPECT_EQ(EncodeFileText("a😀b", FileEncoding::kGbk), "a?b");
  EXPECT_EQ(EncodeFileText("a😀b", FileEncoding::kUtf8), "a😀b");
  EXPECT_EQ(DecodeFileText("a\xCA\xD5", FileEncoding::kUtf8WithBom), "a??");
  EXPECT_EQ(DecodeFileText("a\xFF", FileEncoding::kGbk), "a?");
}

}  // namespace
}  // namespace platform::text
