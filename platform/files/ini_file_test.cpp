#include "platform/files/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("ini_" +
         std::string(
             testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "zqkvr.ini";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes raw bytes as the file.
  void Given(const std::string& bytes) { WriteFileAtomically(file_, bytes); }
  std::string OnDisk() const { return ReadFile(file_); }

  fs::path folder_;
  fs::path file_;
};

TEST_F(IniFileTest, ReadsWithWindowsProfileRules) {
  Given(
      "TOP=before any section\r\n"
      "[KESTRIM]\r\n"
      "USERID=17\r\n"
      "  Title  =  My Shop  \r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "userid=99\r\n"
      "; comment=no\r\n"
      "no equals sign\r\n"
      "A=b=c\r\n"
      "[kestrim]\r\n"
      "Later=hidden\r\n"
      "[ Other ]\n"  // LF only, blanks inside the brackets
      "Key=lf line\n"
      "[Cut\r\n"  // a header cut before its ']'
      "Key=in cut\r\n"
      "[Last]\r\n"
      "Trunc=no line end");  // the last line cut before its CR LF
  const IniFile ini(file_);
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"KESTRIM", "USERID", "17"},          // the first of two keys wins
      {"kestrim", "userid", "17"},          // names without regard to case
      {"KESTRIM", "TITLE", "My Shop"},      // blanks around name and value go
      {"KESTRIM", "Quoted", "  padded  "},  // one pair of quotes goes
      {"KESTRIM", "Single", "x"},
      {"KESTRIM", "Half", "\"open"},  // an unmatched quote stays
      {"KESTRIM", "Empty", ""},
      {"KESTRIM", "A", "b=c"},            // the first '=' parts key and value
      {"KESTRIM", "Later", "(default)"},  // the second [kestrim] is hidden
      {"KESTRIM", "; comment", "(default)"},
      {"KESTRIM", "no equals sign", "(default)"},
      {"", "TOP", "(default)"},  // keys before any section belong nowhere
      {"Other", "Key", "lf line"},
      {"Cut", "Key", "in cut"},
      {"Last", "Trunc", "no line end"},
      {"Missing", "Key", "(default)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.want);
  }
  EXPECT_TRUE(ini.ValueExists("KESTRIM", "empty"));
  EXPECT_FALSE(ini.ValueExists("KESTRIM", "Later"));
  EXPECT_TRUE(ini.SectionExists("other"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
}

TEST_F(IniFileTest, ReadsNumbersAndSwitchesLikeDelphi) {
  Given(
      "[S]\r\n"
      "Dec=42\r\nNeg=-7\r\nPlus=+3\r\nHex=0x1F\r\nDollar=$ff\r\n"
      "AllBits=0xFFFFFFFF\r\nBig=2147483648\r\nBig64=9000000000\r\n"
      "Word=abc\r\nTail=12abc\r\nDecimal=1.5\r\nBlank=\r\n"
      "One=1\r\nZero=0\r\nTwo=2\r\nYes=YES\r\nyesLower=yes\r\nNo=NO\r\n");
  const IniFile ini(file_);
  struct IntCase {
    const char* key;
    int want;  // with default -1
  };
  const IntCase ints[] = {
      {"Dec", 42},     {"Neg", -7},     {"Plus", 3},     {"Hex", 31},
      {"Dollar", 255}, {"AllBits", -1},  // a hex text is the bit pattern
      {"Big", -1},                       // out of the 32-bit range: the default
      {"Word", -1},    {"Tail", -1},    {"Decimal", -1}, {"Blank", -1},
      {"Missing", -1},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.want);
  }
  EXPECT_EQ(ini.ReadInt64("S", "Big64", 0), 9000000000);
  EXPECT_EQ(ini.ReadInt64("S", "Word", 5), 5);

  struct BoolCase {
    const char* key;
    bool with_false;
    bool with_true;
  };
  const BoolCase bools[] = {
      {"One", true, true},      {"Zero", false, false}, {"Two", true, true},
      {"Yes", false, true},  // not a number: the default, as Delphi's ReadBool
      {"Missing", false, true},
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadBool("S", c.key, false), c.with_false);
    EXPECT_EQ(ini.ReadBool("S", c.key, true), c.with_true);
  }
  EXPECT_TRUE(ini.ReadYes("S", "Yes"));
  EXPECT_FALSE(ini.ReadYes("S", "yesLower"));  // exactly "YES"
  EXPECT_FALSE(ini.ReadYes("S", "No"));
  EXPECT_FALSE(ini.ReadYes("S", "Missing"));
}

TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
  Given(
      "; settings\n"
      "[KESTRIM]\n"
      "Title=Old\n"
      "title=second\n"
      "Other=kept\n"
      "\n"
      "[front]\n"
      "Printer=LPT1\n");
  IniFile ini(file_);
  ini.WriteString("kestrim", "TITLE", "New");  // replaces the first match
  ini.WriteString("KESTRIM", "Added", "1");    // at the end of its section
  ini.WriteInteger("CODEPAY", "Count", -12);   // a new section at the end
  ini.WriteBool("CODEPAY", "On", true);
  ini.WriteYes("front", "DEBUG", false);
  // The file's lines end in LF, and so do the lines written into it.
  EXPECT_EQ(OnDisk(),
            "; settings\n"
            "[KESTRIM]\n"
            "Title=New\n"
            "title=second\n"
            "Other=kept\n"
            "Added=1\n"
            "\n"
            "[front]\n"
            "Printer=LPT1\n"
            "DEBUG=NO\n"
            "\n"
            "[CODEPAY]\n"
            "Count=-12\n"
            "On=1\n");
  EXPECT_EQ(ini.ReadString("KESTRIM", "Title", ""), "New");
  EXPECT_EQ(IniFile(file_).ReadInteger("CODEPAY", "Count", 0), -12);
}

TEST_F(IniFileTest, CreatesAMissingFile) {
  IniFile ini(folder_ / "OptFile" / "PayBill.ini");
  EXPECT_EQ(ini.ReadString("PayBill", "BillID", "none"), "none");
  ini.WriteString("PayBill", "BillID", "24010100001");
  EXPECT_EQ(ReadFile(folder_ / "OptFile" / "PayBill.ini"),
            "[PayBill]\r\nBillID=24010100001\r\n");
}

TEST_F(IniFileTest, EraseAndDeleteRemoveEveryMatch) {
  Given(
      "[CODEPAY]\r\nA=1\r\n"
      "[KESTRIM]\r\nKEYDCP=YES\r\nkeydcp=again\r\nStay=1\r\n"
      "[codepay]\r\nB=2\r\n");
  IniFile ini(file_);
  ini.EraseSection("CodePay");
  ini.DeleteKey("KESTRIM", "KEYDCP");
  EXPECT_EQ(OnDisk(), "[KESTRIM]\r\nStay=1\r\n");
  EXPECT_FALSE(ini.ValueExists("KESTRIM", "keydcp"));

  // Several keys at once, of the first matching section only.
  Given(
      "[CODEPAY]\r\n2801=a\r\nKeep=b\r\n2802=c\r\n2801=d\r\n"
      "[KESTRIM]\r\n2802=e\r\n");
  ini.DeleteKeys("codepay", {"2801", "2802", "2809"});
  EXPECT_EQ(OnDisk(), "[CODEPAY]\r\nKeep=b\r\n[KESTRIM]\r\n2802=e\r\n");
  ini.DeleteKeys("CODEPAY", {});
  ini.DeleteKeys("none", {"Keep"});
  EXPECT_EQ(OnDisk(), "[CODEPAY]\r\nKeep=b\r\n[KESTRIM]\r\n2802=e\r\n");
}

TEST_F(IniFileTest, ListsSectionsAndKeysInFileOrder) {
  Given("[B]\r\nz=1\r\na=2\r\nZ=3\r\n[A]\r\n[b]\r\nq=4\r\n");
  const IniFile ini(file_);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "A"}));
  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ini.ReadSectionValues("b"), (Values{{"z", "1"}, {"a", "2"}}));
  EXPECT_EQ(ini.ReadSectionValues("A"), Values{});
  EXPECT_EQ(ini.ReadSectionValues("none"), Values{});
}

TEST_F(IniFileTest, StoresGbkInAGbkFileAndUtf8InANewOne) {
  Given("[\xCA\xD5\xD2\xF8]\r\n");  // [收银], as Windows saved it
  IniFile ini(file_);
  ini.WriteString("收银", "名称", "电子菜谱");
  EXPECT_EQ(OnDisk(),
            "[\xCA\xD5\xD2\xF8]\r\n\xC3\xFB\xB3\xC6="
            "\xB5\xE7\xD7\xD3\xB2\xCB\xC6\xD7\r\n");
  EXPECT_EQ(IniFile(file_).ReadString("收银", "名称", ""), "电子菜谱");

  IniFile fresh(folder_ / "new.ini");
  fresh.WriteString("收银", "名称", "电子菜谱");
  EXPECT_EQ(ReadFile(folder_ / "new.ini"), "[收银]\r\n名称=电子菜谱\r\n");
}

// A file edited on Linux (UTF-8, with or without a mark) or saved as
// "Unicode" (UTF-16) reads as one saved on Windows (GBK), and a rewrite
// keeps the encoding and the line ends it found.
TEST_F(IniFileTest, ReadsAndRewritesEachEncodingAsItWas) {
  using text::FileEncoding;
  const std::string before =
      "; 款台设置\n[HandSetInfo]\nComputerName=收银一\n[收银]\n名称=电子菜谱\n";
  const std::string after =
      "; 款台设置\n[HandSetInfo]\nComputerName=收银一\n"
      "Psd=密码\n[收银]\n名称=电子菜谱\n新key=新值\n";
  struct Case {
    const char* why;
    FileEncoding encoding;
    std::string mark;
    const char* line_end;
  };
  const Case cases[] = {
      {"GBK, as Windows saved it", FileEncoding::kGbk, "", "\r\n"},
      {"UTF-8, as nano and vi save it", FileEncoding::kUtf8, "", "\n"},
      {"UTF-8 with a byte-order mark", FileEncoding::kUtf8,
       std::string(text::kUtf8Bom), "\r\n"},
      {"UTF-16LE with its mark", FileEncoding::kUtf16Le, "\xFF\xFE", "\r\n"},
  };
  // `lines` (UTF-8, LF) as the bytes of the case's file.
  const auto file_bytes = [](const Case& c, const std::string& lines) {
    std::string text;
    for (const char ch : lines)
      text += ch == '\n' ? c.line_end : std::string(1, ch);
    switch (c.encoding) {
      case FileEncoding::kGbk:
        return c.mark + text::ToGbk(text).bytes();
      case FileEncoding::kUtf16Le:
        return c.mark + text::Utf8ToUtf16Le(text);
      default:
        return c.mark + text;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Given(file_bytes(c, before));
    IniFile ini(file_);
    EXPECT_EQ(ini.encoding(), c.encoding);
    EXPECT_EQ(ini.ReadString("handsetinfo", "computername", ""), "收银一");
    EXPECT_EQ(ini.ReadString("收银", "名称", ""), "电子菜谱");
    EXPECT_EQ(ini.ReadSections(),
              (std::vector<std::string>{"HandSetInfo", "收银"}));
    ini.WriteString("HandSetInfo", "Psd", "密码");
    ini.WriteString("收银", "新key", "新值");
    ini.WriteString("收银", "新Key", "新值");  // the same key
    EXPECT_EQ(OnDisk(), file_bytes(c, after));
    EXPECT_EQ(IniFile(file_).encoding(), c.encoding);
  }
}

// A GBK file whose only Chinese characters are among those whose GBK bytes
// are also UTF-8 of two bytes (楼 is C2 A5, UTF-8 for ¥): a counter 2楼 and
// printers 1楼 and 2楼, read and written as GBK.
TEST_F(IniFileTest, AGbkFileOfTwoByteLookalikesStaysGbk) {
  Given(
      "[HandSetInfo]\r\nComputerName=2\xC2\xA5\r\n"
      "[Printers]\r\n1\xC2\xA5=folder:one\r\n");
  IniFile ini(file_);
  EXPECT_EQ(ini.ReadString("HandSetInfo", "ComputerName", ""), "2楼");
  ini.WriteString("Printers", "2楼", "folder:two");
  EXPECT_EQ(OnDisk(),
            "[HandSetInfo]\r\nComputerName=2\xC2\xA5\r\n"
            "[Printers]\r\n1\xC2\xA5=folder:one\r\n2\xC2\xA5=folder:two\r\n");
  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(IniFile(file_).ReadSectionValues("Printers"),
            (Values{{"1楼", "folder:one"}, {"2楼", "folder:two"}}));
}

// An ASCII-only file takes the programs' labels in UTF-8, so that a line a
// person then changes in a Linux editor (UTF-8) reads as typed, and so do
// the labels.
TEST_F(IniFileTest, LabelsWrittenIntoAnAsciiFileStayReadableAfterAnEdit) {
  Given("[Dzfp]\nStyle=0\n");
  IniFile(file_).WriteString("BillTicketItem", "itemSubName", "菜品金额:");
  IniFile(file_).WriteString("BillTicketItem", "orderSubName", "合计金额:");
  std::string edited = OnDisk();
  edited.replace(edited.find("菜品金额:"), std::string("菜品金额:").size(),
                 "菜金合计:");
  Given(edited);
  const IniFile ini(file_);
  EXPECT_EQ(ini.ReadString("BillTicketItem", "itemSubName", ""), "菜金合计:");
  EXPECT_EQ(ini.ReadString("BillTicketItem", "orderSubName", ""), "合计金额:");
  EXPECT_EQ(OnDisk(),
            "[Dzfp]\nStyle=0\n\n[BillTicketItem]\nitemSubName=菜金合计:\n"
            "orderSubName=合计金额:\n");
}

// 卤 is C2 B1 in GBK, "±" in UTF-8: written into a new file (UTF-8), it
// reads back as written, and so it does after another key.
TEST_F(IniFileTest, AWriteReadsBackAsWritten) {
  IniFile ini(file_);
  ini.WriteString("02101", "memo", "卤");
  EXPECT_EQ(OnDisk(), "[02101]\r\nmemo=卤\r\n");
  EXPECT_EQ(IniFile(file_).ReadString("02101", "memo", ""), "卤");
  ini.WriteString("02101", "Eng", "Braised");
  EXPECT_EQ(OnDisk(), "[02101]\r\nmemo=卤\r\nEng=Braised\r\n");
}

TEST_F(IniFileTest, DoubleByteNamesAreNotFoldedByTheirTrailByte) {
  // 0xB0 0x41 and 0xB0 0x61 are two different characters whose trail bytes
  // look like 'A' and 'a'.
  Given("[S]\r\n\xB0\x41=upper\r\n\xB0\x61=lower\r\nAb=ascii\r\n");
  const IniFile ini(file_);
  EXPECT_EQ(ini.ReadString("S", "\xE7\x99\x86", "?"), "upper");  // U+7646
  EXPECT_EQ(ini.ReadString("S", "\xE7\x99\xAE", "?"), "lower");  // U+766E
  EXPECT_EQ(ini.ReadString("S", "aB", "?"), "ascii");
}

TEST_F(IniFileTest, InvalidGbkReadsAsQuestionMarks) {
  Given("[S]\r\nKey=ok\x81\r\nNext=\xFF\xFFz\r\n");
  const IniFile ini(file_);
  EXPECT_EQ(ini.ReadString("S", "Key", ""), "ok?");
  EXPECT_EQ(ini.ReadString("S", "Next", ""), "??z");
}

TEST_F(IniFileTest, WritesCannotBreakTheFile) {
  IniFile ini(file_);
  ini.WriteString("S", "Memo", "line one\r\nline two\t[X]");
  ini.WriteString("S", "Emoji", "a\xF0\x9F\x98\x80");  // a new file: UTF-8
  EXPECT_EQ(
      OnDisk(),
      "[S]\r\nMemo=line one  line two [X]\r\nEmoji=a\xF0\x9F\x98\x80\r\n");
  EXPECT_THROW(ini.WriteString("S", "a=b", "x"), core::FormatError);
  EXPECT_THROW(ini.WriteString("S", " ", "x"), core::FormatError);
  EXPECT_THROW(ini.WriteString("S", ";k", "x"), core::FormatError);
  EXPECT_THROW(ini.WriteString("a]b", "k", "x"), core::FormatError);
  EXPECT_THROW(ini.WriteString("", "k", "x"), core::FormatError);
  EXPECT_EQ(
      OnDisk(),
      "[S]\r\nMemo=line one  line two [X]\r\nEmoji=a\xF0\x9F\x98\x80\r\n");
}

TEST_F(IniFileTest, TwoWritersKeepEachOthersKeys) {
  IniFile first(file_);
  IniFile second(file_);
  first.WriteString("S", "A", "1");
  second.WriteString("S", "B", "2");  // second read the file before A existed
  EXPECT_EQ(OnDisk(), "[S]\r\nA=1\r\nB=2\r\n");
  first.Reload();
  EXPECT_EQ(first.ReadString("S", "B", ""), "2");
}

TEST_F(IniFileTest, APrivateFileIsTheOwnersAloneNewOrOld) {
  const auto mode = [](const fs::path& file) {
    return fs::status(file).permissions() & fs::perms::mask;
  };
  constexpr fs::perms kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  // An older file others could read changes at once, and stays so.
  Given("[KESTRIM]\r\nUSERID=1\r\n");
  fs::permissions(file_,
                  kPrivate | fs::perms::group_read | fs::perms::others_read);
  IniFile old_file(file_);
  EXPECT_TRUE(old_file.MakePrivate());
  EXPECT_EQ(mode(file_), kPrivate);
  old_file.WriteString("CODEPAY", "134567890123456789", "paying");
  EXPECT_EQ(mode(file_), kPrivate);
  // A new one is written so.
  IniFile new_file(folder_ / "SystemSet" / "handSet.ini");
  new_file.MakePrivate();
  new_file.WriteString("HandSetInfo", "Psd", "ENC1:x");
  EXPECT_EQ(mode(folder_ / "SystemSet" / "handSet.ini"), kPrivate);
  // Without it a new file is as before, readable by all.
  IniFile shared(folder_ / "shared.ini");
  shared.WriteString("a", "b", "c");
  EXPECT_EQ(mode(folder_ / "shared.ini"),
            kPrivate | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(IniFileTest, RefusesAHugeFile) {
  {
    std::FILE* created = std::fopen(file_.c_str(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
  }
  fs::resize_file(file_, IniFile::kMaxFileBytes + 1);
  EXPECT_THROW(IniFile{file_}, core::IoError);
}

// The files of an ordinary edit, each read as its author meant: the counter
// reads as written, and rewriting it with its own value leaves its line.
TEST_F(IniFileTest, ReadsEachEditAsItsAuthorMeant) {
  struct Case {
    const char* why;
    std::string bytes;
    const char* counter;
  };
  const Case cases[] = {
      {"GBK 2楼, and one line typed in UTF-8 in nano",
       "[HandSetInfo]\r\nComputerName=2\xC2\xA5\r\n; 收银台\n", "2楼"},
      {"UTF-8 whose only other text is Café",
       "[HandSetInfo]\nComputerName=Café\n", "Café"},
      {"GBK that is well-formed UTF-8 (锟斤拷)",
       "[HandSetInfo]\r\nComputerName=\xEF\xBF\xBD\xEF\xBF\xBD\r\n", "锟斤"},
      {"a UTF-8 mark before GBK",
       "\xEF\xBB\xBF[HandSetInfo]\r\nComputerName=\xCA\xD5\xD2\xF8\r\n",
       "收银"},
      {"UTF-16LE without its mark",
       text::Utf8ToUtf16Le("[HandSetInfo]\r\nComputerName=收银一\r\n"),
       "收银一"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Given(c.bytes);
    IniFile ini(file_);
    const std::string counter =
        ini.ReadString("HandSetInfo", "ComputerName", "");
    EXPECT_EQ(counter.substr(0, std::string(c.counter).size()), c.counter);
    ini.WriteString("HandSetInfo", "ComputerName", counter);
    EXPECT_EQ(OnDisk(), c.bytes);
  }
}

// A value is never written as '?': ¥ (which GBK lacks, and whose UTF-8
// bytes alone read as GBK 楼) reads back in an ASCII, a GBK and a mixed file.
TEST_F(IniFileTest, AValueReadsBackInEveryFile) {
  const std::string files[] = {
      "[S]\r\nk=v\r\n",
      "[S]\r\nk=\xCA\xD5\xD2\xF8\r\n",
      "[S]\r\nk=\xCA\xD5\xD2\xF8\r\nc=2\xC2\xA5\r\nb=菜金\n",
  };
  for (const std::string& before : files) {
    SCOPED_TRACE(before);
    Given(before);
    const IniFile old(file_);
    IniFile(file_).WriteString("S", "price", "¥12");
    const IniFile ini(file_);
    EXPECT_EQ(ini.ReadString("S", "price", ""), "¥12");
    EXPECT_EQ(ini.ReadSectionValues("S").front(),
              old.ReadSectionValues("S").front());
    if (old.ValueExists("S", "c")) {
      EXPECT_EQ(ini.ReadString("S", "c", ""), "2楼");
    }
  }
}

// A hand-over file another program reads as GBK is written in GBK, from a
// new file on, and a text GBK lacks is refused, the file as it was.
TEST_F(IniFileTest, AFileDeclaredGbkIsWrittenInGbk) {
  IniFile ini(file_, text::FileEncoding::kGbk);
  ini.WriteString("1", "name", "现金");
  ini.WriteString("1", "eng", "Café");
  EXPECT_EQ(OnDisk(), "[1]\r\nname=\xCF\xD6\xBD\xF0\r\neng=Caf\xA8\xA6\r\n");
  EXPECT_THROW(ini.WriteString("1", "sign", "¥"), core::FormatError);
  EXPECT_EQ(OnDisk(), "[1]\r\nname=\xCF\xD6\xBD\xF0\r\neng=Caf\xA8\xA6\r\n");
  EXPECT_EQ(IniFile(file_, text::FileEncoding::kGbk).ReadString("1", "eng", ""),
            "Café");
}

// The run log's note names each line that reads both ways, and no secret.
TEST_F(IniFileTest, NotesTheLinesThatReadBothWays) {
  Given(
      "[HandSetInfo]\r\nComputerName=2\xC2\xA5\r\nPsd=\xC2\xA5\r\n; 收银台\n");
  const std::string note = TwoWayNote(IniFile(file_));
  EXPECT_NE(note.find("第2行按 GBK 读作 \"ComputerName=2楼\" (按 UTF-8 为 "
                      "\"ComputerName=2<U+00A5>\")"),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("line 3 read as GBK \"Psd=...\""), std::string::npos)
      << note;
  EXPECT_EQ(note.find("Psd=楼"), std::string::npos) << note;
  Given("[HandSetInfo]\r\nComputerName=收银一\r\n");
  EXPECT_EQ(TwoWayNote(IniFile(file_)), "");
}

}  // namespace
}  // namespace platform::files
