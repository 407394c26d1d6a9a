#include "platform/text/file_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::text {
namespace {

std::vector<std::string> LinesOf(const EditedFile& file) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < file.size(); ++i) lines.push_back(file.line(i));
  return lines;
}

// GBK bytes of the characters the cases use.
constexpr const char* kGbkLou = "\xC2\xA5";  // 楼, also UTF-8 for ¥
constexpr const char* kGbkLu = "\xC2\xB7";   // 路, also UTF-8 for ·
constexpr const char* kGbkShouYin = "\xCA\xD5\xD2\xF8";  // 收银
constexpr const char* kGbkYi = "\xD2\xBB";  // 一, UTF-8 for a Cyrillic letter

TEST(EditedFileTest, ReadsEachLineAsItWasWritten) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;  // as UTF-8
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
      {"the weak spot: UTF-8 of two-byte characters alone reads as GBK",
       "Sign=\xC2\xA5\n",
       {"Sign=楼"},
       FileEncoding::kGbk},
      {"... and a GBK line of them beside UTF-8 lines alone reads as UTF-8",
       std::string("C=2") + kGbkLou + "\r\nB=菜金\n",
       {"C=2¥", "B=菜金"},
       FileEncoding::kUtf8},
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
      {"a mark decides even before bytes that are no UTF-8",
       "\xEF\xBB\xBFk=\xC2\xA5\xCA\r\n",
       {"k=¥?"},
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
    file.Insert(file.size(), "n=菜金合计:");
    EXPECT_EQ(file.bytes(), c.after);
    EXPECT_EQ(LinesOf(EditedFile(file.bytes())), LinesOf(file))
        << "reads back as written";
  }
}

// A write that would read back as another text goes in the encoding the
// line is read in, and so does every line a change makes read anew.
TEST(EditedFileTest, AWriteAlwaysReadsBackAsWritten) {
  const std::string lou = kGbkLou;
  {
    SCOPED_TRACE("GBK bytes that form UTF-8 of three bytes: the file UTF-8");
    // 锟斤拷 is EF BF BD EF BF BD in GBK, UTF-8 for two U+FFFD; beside it the
    // GBK 楼 would read as ¥.
    EditedFile file("[S]\r\nt=" + lou + "\r\n");
    file.Insert(2, "u=锟斤拷");
    EXPECT_EQ(file.bytes(), "[S]\r\nt=楼\r\nu=锟斤拷\r\n");
    EXPECT_EQ(LinesOf(EditedFile(file.bytes())),
              (std::vector<std::string>{"[S]", "t=楼", "u=锟斤拷"}));
  }
  {
    SCOPED_TRACE("UTF-8 of two-byte characters alone: GBK");
    EditedFile file("[S]\n");
    file.Insert(1, "Eng=Café");
    EXPECT_EQ(file.bytes(), "[S]\nEng=Caf\xA8\xA6\n");
    EXPECT_EQ(EditedFile(file.bytes()).line(1), "Eng=Café");
  }
  {
    SCOPED_TRACE("the last GBK line gone: a GBK 楼 line is written in UTF-8");
    EditedFile file("A=" + std::string(kGbkShouYin) + "\r\nB=" + lou +
                    "\r\nC=菜金\r\n");
    file.Erase(0, 1);
    EXPECT_EQ(file.bytes(), "B=楼\r\nC=菜金\r\n");
  }
  {
    SCOPED_TRACE("what GBK lacks becomes '?' in a GBK line");
    EditedFile file("[S]\r\nt=" + lou + "\r\n");
    file.Insert(2, "e=a😀b");
    EXPECT_EQ(file.line(2), "e=a?b");
    EXPECT_EQ(file.bytes(), "[S]\r\nt=" + lou + "\r\ne=a?b\r\n");
  }
  {
    SCOPED_TRACE("a line end inside a text becomes a blank");
    EditedFile file;
    file.Insert(0, "a\r\nb");
    EXPECT_EQ(file.bytes(), "a  b\r\n");
  }
}

}  // namespace
}  // namespace platform::text
