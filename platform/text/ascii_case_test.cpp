#include "platform/text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(AsciiCaseTest, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(ToLowerAscii("Bill_ID @[`{"),
            "bill_id @[`{");  // neighbours of A-Z, a-z
  EXPECT_EQ(ToUpperAscii("zdcx 0001 ~"), "ZDCX 0001 ~");
  EXPECT_EQ(ToUpperAscii("红烧肉"), "红烧肉");  // UTF-8 bytes are no letters
  EXPECT_EQ(ToLowerAscii('\xc4'), '\xc4');
  EXPECT_EQ(ToUpperAscii(""), "");
}

TEST(AsciiCaseTest, ComparesWithoutRegardToCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Provider", "PROVIDER", true},
      {"txt", "TXT", true},
      {"Ä", "ä", false},  // only ASCII letters fold
      {"ab", "abc", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit, no letters
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
  }
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("PROVIDER=SQLite", "provider="));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("prov", "provider"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("qvCollect.DLL", ".dll"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("dll", ".dll"));
}

// GBK trail bytes may look like ASCII letters: 0x81 0x61 is one character
// whose second byte is 'a'. The byte-wise forms fold it, the GBK forms leave
// the character alone.
TEST(AsciiCaseTest, GbkFormsLeaveDoubleByteCharactersAlone) {
  struct Case {
    std::string_view bytes;
    std::string_view upper_gbk;    // UpperCaseGbk
    std::string_view upper_bytes;  // ToUpperAscii
  };
  const Case cases[] = {
      {"dl   \x81\x61pda1", "DL   \x81\x61PDA1", "DL   \x81\x41PDA1"},
      {"zz\xb2\xcb\xc6\xb7z", "ZZ\xb2\xcb\xc6\xb7Z", "ZZ\xb2\xcb\xc6\xb7Z"},
      {"\x81\x7fz", "\x81\x7fZ", "\x81\x7fZ"},  // 0x7F is no trail byte
      {"a\x81", "A\x81", "A\x81"},              // a lead byte at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(UpperCaseGbk(GbkText::FromBytes(c.bytes)).view(), c.upper_gbk);
    EXPECT_EQ(ToUpperAscii(c.bytes), c.upper_bytes);
  }
  EXPECT_TRUE(EqualsIgnoringAsciiCase("\x81\x61", "\x81\x41"));
  EXPECT_FALSE(EqualsIgnoringAsciiCaseGbk("\x81\x61", "\x81\x41"));
  EXPECT_TRUE(EqualsIgnoringAsciiCaseGbk("Key\x81\x61", "kEY\x81\x61"));
  EXPECT_FALSE(EqualsIgnoringAsciiCaseGbk("key", "keys"));
}

}  // namespace
}  // namespace platform::text
