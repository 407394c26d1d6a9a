/*
 * Tests of EditedFile and OtherReading, each built from raw bytes and UTF-8 literals. Reading
 * cases check each line's text, the encoding a new line would get and that bytes() gives back the
 * input unchanged. Writing cases change a file with Replace, Insert or Erase, then compare its
 * bytes and check that a fresh EditedFile of those bytes reads the same lines. The GBK byte
 * constants below are chosen because their bytes can also be read as another text, which is what
 * drives each line's choice of encoding.
 */
#include "platform/text/file_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"

namespace platform::text {
namespace {

// Collects every line's text in order so that a whole file is compared in one EXPECT_EQ; an empty
// file gives an empty vector.
std::vector<std::string> LinesOf(const EditedFile& file) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < file.size(); ++i) lines.push_back(file.line(i));
  return lines;
}

// GBK bytes of the characters the cases use.
constexpr const char* kGbkLou = "\xC2\xA5";  // 楼, also UTF-8 for ¥
constexpr const char* kGbkLu = "\xC2\xB7";   // 路, also UTF-8 for ·
// CA D5 is not well-formed UTF-8, because D5 is no continuation byte, so a line holding these
// bytes reads only as GBK and counts toward the file's GBK lines.
constexpr const char* kGbkShouYin = "\xCA\xD5\xD2\xF8";  // 收银
constexpr const char* kGbkYi = "\xD2\xBB";   // 一, UTF-8 for a Cyrillic letter
// After "Tom", UTF-8 è scores 5 as a letter in a Latin word and GBK 猫 scores 4 (lead C3), so the
// gap is 1 against a point of 1; since the line reads both ways it is close and goes by the file's
// other lines.
constexpr const char* kGbkMao = "\xC3\xA8";  // 猫, UTF-8 for è

TEST(EditedFileTest, ReadsEachLineAsItWasWritten) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;  // as UTF-8
    // For a file that is not UTF-16 this is the encoding Resolve picks from its line counts: UTF-8
    // on a tie, and so for the empty file.
    FileEncoding new_lines;          // the encoding a new line goes in
  };
  const Case cases[] = {
      {"empty: as a new file", "", {}, FileEncoding::kUtf8},
      {"ASCII only counts as UTF-8",
       "[HandSetInfo]\r\nServerName=.\r\n",
       {"[HandSetInfo]", "ServerName=."},
       FileEncoding::kUtf8},
      {"Chinese in UTF-8 (nano, vi)",
       "ComputerName=收银一\n",
       {"ComputerName=收银一"},
       FileEncoding::kUtf8},
      {"Chinese in GBK",
       std::string("ComputerName=") + kGbkShouYin + "\r\n",
       {"ComputerName=收银"},
       FileEncoding::kGbk},
      {"only characters whose GBK bytes are UTF-8 of two bytes: GBK",
       std::string("ComputerName=2") + kGbkLou + "\r\n1" + kGbkLou +
           "=folder:a\r\n" + kGbkLu + "=b\r\n",
       {"ComputerName=2楼", "1楼=folder:a", "路=b"},
       FileEncoding::kGbk},
      {"GBK 一 (D2 BB) is well-formed UTF-8 too",
       std::string("ComputerName=") + kGbkYi + "\r\n",
       {"ComputerName=一"},
       FileEncoding::kGbk},
      {"GBK pair read as a UTF-8 control character",
       "k=\xC2\x80\r\n",
       {"k=聙"},
       FileEncoding::kGbk},
      {"GBK 联通 looks like overlong UTF-8",
       "k=\xC1\xAA\xCD\xA8\r\n",
       {"k=联通"},
       FileEncoding::kGbk},
      {"UTF-8 of two bytes beside Chinese: UTF-8",
       "Eng=Café ¥\nName=咖啡\n",
       {"Eng=Café ¥", "Name=咖啡"},
       FileEncoding::kUtf8},
      {"a sign alone reads as the common Chinese character its bytes also are",
       "Sign=\xC2\xA5\n",
       {"Sign=楼"},
       FileEncoding::kGbk},
      {"GBK 2楼 stays 2楼 beside a line nano wrote in UTF-8",
       std::string("C=2") + kGbkLou + "\r\nB=菜金\n",
       {"C=2楼", "B=菜金"},
       FileEncoding::kUtf8},
      {"UTF-8 Café alone stays Café (not Caf茅)",
       "[HandSetInfo]\nComputerName=Café\n",
       {"[HandSetInfo]", "ComputerName=Café"},
       FileEncoding::kUtf8},
      {"a GBK letter and Chinese character that read as a Latin word in UTF-8 "
       "(Tom猫, Tomè) go by the file's GBK lines, as earlier builds read them",
       std::string("A=") + kGbkShouYin + "\r\nB=Tom" + kGbkMao + "\r\n",
       {"A=收银", "B=Tom猫"},
       FileEncoding::kGbk},
      {"... and a UTF-8 Café beside UTF-8 Chinese stays Café",
       "A=收银\nB=Café\n",
       {"A=收银", "B=Café"},
       FileEncoding::kUtf8},
      {"a GBK line that is well-formed UTF-8 of three bytes (锟斤拷)",
       "Name=\xEF\xBF\xBD\xEF\xBF\xBD\r\n",
       {"Name=锟斤拷"},
       FileEncoding::kGbk},
      {"UTF-16LE without its mark",
       std::string("[\0S\0]\0\r\0\n\0k\0=\0\x7C\x69\r\0\n\0", 20),
       {"[S]", "k=楼"},
       FileEncoding::kUtf16Le},
      {"UTF-16BE without its mark",
       std::string("\0k\0=\x69\x7C\0\n\0x", 10),
       {"k=楼", "x"},
       FileEncoding::kUtf16Be},
      {"UTF-8 of four bytes", "memo=好😀\n", {"memo=好😀"}, FileEncoding::kUtf8},
      {"a UTF-8 line added to a GBK file: each line as written",
       std::string("A=") + kGbkShouYin + "\r\nB=菜金合计:\nC=2" + kGbkLou +
           "\r\n",
       {"A=收银", "B=菜金合计:", "C=2楼"},
       FileEncoding::kGbk},
      {"... and most lines UTF-8: new lines UTF-8",
       std::string("A=") + kGbkShouYin + "\nB=菜金\nC=合计\n",
       {"A=收银", "B=菜金", "C=合计"},
       FileEncoding::kUtf8},
      {"a mark before ASCII",
       "\xEF\xBB\xBF[A]\r\nk=v\r\n",
       {"[A]", "k=v"},
       FileEncoding::kUtf8},
      {"a UTF-8 mark before GBK bytes: each line that is no UTF-8 is GBK",
       std::string("\xEF\xBB\xBF[S]\r\nA=") + kGbkShouYin + "\r\nB=菜金\r\n",
       {"[S]", "A=收银", "B=菜金"},
       FileEncoding::kUtf8},
      {"... a bad byte in one read as '?'",
       "\xEF\xBB\xBFk=\xC2\xA5\xCA\r\n",
       {"k=楼?"},
       FileEncoding::kUtf8},
      {"UTF-16LE after its mark",
       std::string("\xFF\xFEk\0=\0\x7C\x69\r\0\n\0", 12),
       {"k=楼"},
       FileEncoding::kUtf16Le},
      {"UTF-16BE after its mark",
       std::string("\xFE\xFF\0k\0=\x69\x7C\0\n\0x", 12),
       {"k=楼", "x"},
       FileEncoding::kUtf16Be},
      {"a last line without its line end, a CR alone inside a line",
       "a\rb\nc",
       {"a\rb", "c"},
       FileEncoding::kUtf8},
  };
  // Each case also demands the same bytes back, so reading alone never changes a mark, a line end
  // or a last line without one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const EditedFile file(c.bytes);
    EXPECT_EQ(LinesOf(file), c.lines);
    EXPECT_EQ(file.encoding(), c.new_lines);
    EXPECT_EQ(file.bytes(), c.bytes) << "read and written unchanged";
  }
}

TEST(EditedFileTest, WritesInTheEncodingAndLineEndsTheLinesUse) {
  const std::string lou = kGbkLou;
  struct Write {
    const char* why;
    std::string before;
    std::string after;  // line 1 replaced by "t=2楼", "n=菜金合计:" appended
  };
  // In the GBK case, t=楼 is scored GBK on its own (4 against 2), so the file's new lines are GBK
  // and the appended line is written in GBK bytes.
  const Write writes[] = {
      {"ASCII only, LF: UTF-8, LF", "[S]\nt=x\n", "[S]\nt=2楼\nn=菜金合计:\n"},
      {"ASCII only, CR LF: UTF-8, CR LF", "[S]\r\nt=x\r\n",
       "[S]\r\nt=2楼\r\nn=菜金合计:\r\n"},
      {"GBK: GBK", "[S]\r\nt=" + lou + "\r\n",
       "[S]\r\nt=2" + lou + "\r\nn=\xB2\xCB\xBD\xF0\xBA\xCF\xBC\xC6:\r\n"},
      {"UTF-8 with its mark, LF", "\xEF\xBB\xBF[S]\nt=一\n",
       "\xEF\xBB\xBF[S]\nt=2楼\nn=菜金合计:\n"},
      {"UTF-16LE, CR LF",
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0t\0=\0x\0\r\0\n\0", 22),
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0t\0=\0"
                   "2\0\x7C\x69\r\0\n\0"
                   "n\0=\0\xDC\x83\xD1\x91\x08\x54\xA1\x8B:\0\r\0\n\0",
                   42)},
      {"a last line without its line end gets the file's", "[S]\nt=x\nlast",
       "[S]\nt=2楼\nlast\nn=菜金合计:\n"},
      {"mixed: each line keeps its own, a new line the most lines' end",
       "[S]\r\nt=x\nu=y\n", "[S]\r\nt=2楼\nu=y\nn=菜金合计:\n"},
  };
  for (const Write& c : writes) {
    SCOPED_TRACE(c.why);
    EditedFile file(c.before);
    file.Replace(1, "t=2楼");
    // Inserting at size() appends; in the mixed case NewLineEnd counts two LF against one CR LF
    // and picks LF, and a last line without an end first gets that end.
    file.Insert(file.size(), "n=菜金合计:");
    EXPECT_EQ(file.bytes(), c.after);
    // Reads the written bytes again, as Settle does, to catch a line whose bytes would read as
    // another text.
    EXPECT_EQ(LinesOf(EditedFile(file.bytes())), LinesOf(file))
        << "reads back as written";
  }
}

// A write that would read back as another text goes in the encoding the
// line is read in, and so does every line a change makes read anew.
TEST(EditedFileTest, AWriteAlwaysReadsBackAsWritten) {
  const std::string lou = kGbkLou;
  {
    SCOPED_TRACE("GBK bytes that form UTF-8 of three bytes stay GBK");
    // 锟斤拷 is EF BF BD EF BF BD in GBK, UTF-8 for two U+FFFD.
    EditedFile file("[S]\r\nt=" + lou + "\r\n");
    // In GBK these bytes are also UTF-8 for U+FFFD, which scores 0, so ReadLine decides on GBK and
    // Write keeps the preferred GBK bytes.
    file.Insert(2, "u=锟斤拷");
    EXPECT_EQ(file.bytes(),
              "[S]\r\nt=" + lou + "\r\nu=\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
  }
  {
    SCOPED_TRACE("Café into a file of ASCII: UTF-8");
    EditedFile file("[S]\n");
    // The file has no non-ASCII lines, so the new-line encoding is UTF-8; Café is close (5 against
    // 4), so it falls back to its UTF-8 lean and reads back as written.
    file.Insert(1, "Eng=Café");
    EXPECT_EQ(file.bytes(), "[S]\nEng=Café\n");
  }
  {
    SCOPED_TRACE("the last GBK line gone: a GBK 楼 line still reads 楼");
    const std::string before =
        "A=" + std::string(kGbkShouYin) + "\r\nB=" + lou + "\r\nC=菜金\r\n";
    EditedFile file(before);
    // Once line A is gone, B=楼 still reads as GBK because its own scores decide it (gap 2 over a
    // point of 1), so no line reads anew and the remaining bytes stay as they were.
    file.Erase(0, 1);
    EXPECT_EQ(file.bytes(), before.substr(before.find("B=")));
  }
  {
    SCOPED_TRACE("what GBK lacks goes in UTF-8");
    EditedFile file("[S]\r\nt=" + lou + "\r\n");
    // GBK has no form for the emoji, so EncodeIfHeld fails and Write tries UTF-8; the new line
    // takes CR LF, the end every existing line uses.
    file.Insert(2, "e=a😀b");
    EXPECT_EQ(file.bytes(), "[S]\r\nt=" + lou + "\r\ne=a😀b\r\n");
  }
  {
    SCOPED_TRACE("a line rewritten with its own text keeps its bytes");
    const std::string before = "\xEF\xBB\xBFk=\xC2\xA5\xCA\r\n";
    EditedFile file(before);
    // Replace finds the text equal to the line's and returns before Write, so even the byte that
    // reads as '?' survives.
    file.Replace(0, file.line(0));
    EXPECT_EQ(file.bytes(), before);
  }
  {
    SCOPED_TRACE("a line end inside a text becomes a blank");
    EditedFile file;
    // Writable turns CR and LF into blanks, and an empty file takes CR LF because it has no LF
    // lines to outvote it.
    file.Insert(0, "a\r\nb");
    EXPECT_EQ(file.bytes(), "a  b\r\n");
  }
}

// A ¥ has no GBK form, and its UTF-8 bytes alone read as GBK 楼: the file
// gets the UTF-8 mark, and each line reads as it did.
TEST(EditedFileTest, AValueNeitherEncodingHoldsGivesTheFileItsMark) {
  const std::string lou = kGbkLou;
  const std::string shou_yin = kGbkShouYin;
  struct Case {
    const char* why;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"ASCII", "[S]\r\nt=x\r\n", "\xEF\xBB\xBF[S]\r\nt=x\r\nk=¥\r\n"},
      {"GBK", "[S]\r\nt=" + shou_yin + "\r\n",
       "\xEF\xBB\xBF[S]\r\nt=" + shou_yin + "\r\nk=¥\r\n"},
      {"mixed: the GBK 2楼, which would read 2¥ after the mark, in UTF-8",
       "[S]\r\nt=" + shou_yin + "\r\nc=2" + lou + "\r\nb=菜金\n",
       "\xEF\xBB\xBF[S]\r\nt=" + shou_yin + "\r\nc=2楼\r\nb=菜金\nk=¥\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EditedFile file(c.before);
    const std::vector<std::string> lines = LinesOf(file);
    // Write gets no GBK bytes for ¥, and its UTF-8 bytes read back as 楼, so it falls back to
    // UTF-8; Settle's reread then differs, GBK cannot take the text, so the file is marked and GBK
    // lines that are well-formed UTF-8 (c=2楼) are rewritten in UTF-8.
    file.Insert(file.size(), "k=¥");
    EXPECT_EQ(file.bytes(), c.after);
    std::vector<std::string> expected = lines;
    expected.push_back("k=¥");
    // The 收银 line stays GBK under the mark because it is not well-formed UTF-8.
    EXPECT_EQ(LinesOf(EditedFile(file.bytes())), expected);
  }
}

// A hand-over file another program reads as GBK: written in GBK whatever its
// lines, a line that reads both ways read in GBK, and what GBK lacks refused.
TEST(EditedFileTest, AFileDeclaredGbkStaysGbk) {
  // With a declared encoding every write goes through EncodeStrict in GBK, and a file with no line
  // ends gets CR LF.
  EditedFile file("", FileEncoding::kGbk);
  file.Insert(0, "[1]");
  file.Insert(1, "name=现金");
  file.Insert(2, "eng=Café");
  EXPECT_EQ(file.bytes(),
            "[1]\r\nname=\xCF\xD6\xBD\xF0\r\neng=Caf\xA8\xA6\r\n");
  const EditedFile again(file.bytes(), FileEncoding::kGbk);
  EXPECT_EQ(LinesOf(again), LinesOf(file));
  // Write throws before Insert touches lines_, so the file keeps its three lines.
  EXPECT_THROW(file.Insert(3, "k=¥"), core::FormatError);
  // A UTF-8 line left by an earlier writer still reads.
  EXPECT_EQ(EditedFile("name=现金\n", FileEncoding::kGbk).line(0), "name=现金");
}

TEST(EditedFileTest, NamesTheLinesThatReadBothWays) {
  const EditedFile file(std::string("[S]\r\nC=2") + kGbkLou +
                        "\r\nE=Café\nB=菜金\n");
  const std::vector<TwoWayLine> lines = file.TwoWayLines();
  // [S] is ASCII and B=菜金 does not read both ways, so only C and E are named.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].index, 1u);
  EXPECT_EQ(lines[0].taken, FileEncoding::kGbk);
  EXPECT_EQ(lines[0].text, "C=2楼");
  // C=2楼 is decided GBK by its scores, and its UTF-8 reading is kept as the other.
  EXPECT_EQ(lines[0].other, "C=2¥");
  EXPECT_EQ(lines[1].index, 2u);
  EXPECT_EQ(lines[1].taken, FileEncoding::kUtf8);
  EXPECT_EQ(lines[1].other, "E=Caf茅");
}

// POS1 is ASCII and returns nullopt at once; 2楼 has no plausible GBK reading of its UTF-8 bytes,
// so its GBK bytes C2 A5 are read as UTF-8 instead, giving 2¥.
TEST(OtherReadingTest, GivesTheReadingOfTheOtherEncoding) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"2楼", "2¥"},          {"2¥", "2楼"},
      {"Café", "Caf茅"},      {"收银一", std::nullopt},
      {"POS1", std::nullopt},
  };
  for (const auto& [text, other] : cases) {
    EXPECT_EQ(OtherReading(text), other) << text;
  }
}

}  // namespace
}  // namespace platform::text
