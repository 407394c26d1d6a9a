/*
 * Checks both maskers against exact expected output. Gate lines are masked by their log code and
 * column, and requests by element, attribute and encoded command. Unparsable requests are reduced
 * to a length and at most two root attributes.
 */
#include "gateway/server/log_mask.h"

#include <gtest/gtest.h>

#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"

namespace gateway::server {
namespace {

using platform::text::GbkText;

TEST(MaskGateLinesTest, HidesPasswordColumnsOfLoginAndCardLines) {
  struct Case {
    const char* why;
    GateLines lines;
    GateLines want;
  };
  // Columns are 1-based: in "ZMT0101010 1001 secret12" the ten-byte id, a space, "1001" and a
  // space fill columns 1-16, so columns 17-24 are "secret12". The second case's line is only 22
  // bytes long, so its last 8 bytes ("pw" and six spaces) are masked, and the lowercase "dl" still
  // counts as a login.
  const Case cases[] = {
      {"login: columns 17-24 of line 2",
       {GbkText("DL   012"), GbkText("ZMT0101010 1001 secret12"),
        GbkText("0001 x")},
       {GbkText("DL   012"), GbkText("ZMT0101010 1001 ********"),
        GbkText("0001 x")}},
      {"login with a short device id: the last 8 bytes",
       {GbkText("dl   012"), GbkText("ZMTABCDE 1001 pw      ")},
       {GbkText("dl   012"), GbkText("ZMTABCDE 1001 ********")}},
      {"card payment: the password field of line 3",
       {GbkText("ZTDK 012"), GbkText("0001    card"), GbkText("123456     1")},
       {GbkText("ZTDK 012"), GbkText("0001    card"), GbkText("********** 1")}},
      {"other codes are left alone",
       {GbkText("DC   012"), GbkText("ZMT0101010 1001 notapass")},
       {GbkText("DC   012"), GbkText("ZMT0101010 1001 notapass")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MaskGateLines(c.lines), c.want);
  }
}

TEST(MaskRequestTextTest, HidesLoginPasswordAndCardPasswords) {
  // The mask is kMask's six stars, not one per hidden byte. Only <b>, the second child of <data>,
  // is hidden; <a> and <openuid> pass through unchanged.
  EXPECT_EQ(
      MaskRequestText("<?xml version=\"1.0\"?><vorlink UID=\"U1\" "
                      "cmd=\"Login\" dev=\"pda\">"
                      "<data><a>1001</a><b>secret</b><openuid>o</openuid></"
                      "data></vorlink>"),
      "<?xml version=\"1.0\"?><vorlink UID=\"U1\" cmd=\"Login\" dev=\"pda\">"
      "<data><a>1001</a><b>******</b><openuid>o</openuid></data></vorlink>");
  // Both the element <pass> and the attribute pass= are masked, while the cardid beside them is
  // kept.
  EXPECT_EQ(MaskRequestText(
                "<vorlink cmd=\"cardxiaof\"><data><a>1</a><pass>9876</pass>"
                "<c cardid=\"5\" pass=\"9876\"/></data></vorlink>"),
            "<vorlink cmd=\"cardxiaof\"><data><a>1</a><pass>******</pass>"
            "<c cardid=\"5\" pass=\"******\"/></data></vorlink>");
}

TEST(MaskRequestTextTest, HidesATabletLoginPasswordToo) {
  // The command name is scrambled with the request's UID "T9" and then Base64-encoded, so the
  // masker must undo both to recognise a login.
  const std::string cmd = gateway::protocol::EncodeBase64(
      gateway::protocol::ScrambleStr("login", "T9"));
  const std::string masked = MaskRequestText(
      "<vorlink UID=\"T9\" cmd=\"" + cmd +
      "\" dev=\"ipad\"><data><a>x</a><b>c2VjcmV0</b></data></vorlink>");
  EXPECT_EQ(masked.find("c2VjcmV0"), std::string::npos);
  EXPECT_NE(masked.find("<b>******</b>"), std::string::npos);
}

TEST(MaskRequestTextTest,
     ShowsOfAnUnparsableRequestOnlyItsLengthUidAndCommand) {
  struct Case {
    const char* why;
    std::string request;
    std::string want;
  };
  // The count is of the whole input: 57 = 9 ("<vorlink ") + 9 (UID) + 12 (cmd and ">") + 6
  // ("<data>") + 8 ("<a>1</a>") + 13 ("<b>secret</b>"). Single quotes come out as double quotes,
  // and UID is listed before cmd whatever their order. A value without its closing quote, as in
  // cmd="login, is left out.
  const Case cases[] = {
      {"a login with a bad end mark",
       "<vorlink UID=\"U1\" cmd=\"login\"><data><a>1</a><b>secret</b>",
       "(57 bytes, not parsed) UID=\"U1\" cmd=\"login\""},
      {"a payment request cut in its code",
       "<vorlink cmd='codepay' UID=\"U2\" seq=\"7\"><data><code>134567890123",
       "(64 bytes, not parsed) UID=\"U2\" cmd=\"codepay\""},
      {"the secret in the root tag, which has no end",
       "<vorlink UID=\"U3\" pass=\"9876\" cmd=\"login",
       "(40 bytes, not parsed) UID=\"U3\""},
      {"a value with control bytes or far too long is not shown",
       "<vorlink UID=\"a\nb\" cmd=\"" + std::string(100, 'x') + "\">",
       "(126 bytes, not parsed)"},
      {"no root at all", "pass=secret", "(11 bytes, not parsed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MaskRequestText(c.request), c.want);
  }
}

TEST(MaskRequestTextTest, HidesPaymentAndCouponCodes) {
  // Here <b> is not a password, so "A001" is kept.
  EXPECT_EQ(MaskRequestText("<vorlink cmd=\"codepay\"><data><a>1</a><b>A001"
                            "</b><code>134567890123456789</code><co>C77</co>"
                            "</data></vorlink>"),
            "<vorlink cmd=\"codepay\"><data><a>1</a><b>A001</b>"
            "<code>******</code><co>******</co></data></vorlink>");
}

}  // namespace
}  // namespace gateway::server
