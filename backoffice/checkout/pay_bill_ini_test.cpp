/*
 * Tests ReadPayBillIni against files written into a fresh temporary directory for each test. Write
 * converts UTF-8 text to GBK, so the reader sees the encoding it expects on disk. The cases cover
 * line order, keys and sections in mixed case, both failure messages, and how unparsable amounts
 * differ from missing ones.
 */
#include "backoffice/checkout/pay_bill_ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/text/cp936.h"

namespace backoffice::checkout {
namespace {

using platform::money::Money;

class ReadPayBillIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the path of the created
    // directory.
    char pattern[] = "/tmp/qv-paybill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Write(const std::string& utf8) {
    const auto file = dir_ / "PayBill.ini";
    // Binary mode keeps the \r\n line ends byte for byte.
    std::ofstream(file, std::ios::binary)
        << platform::text::ToGbk(utf8).bytes();
    return file;
  }

  std::filesystem::path dir_;
};

TEST_F(ReadPayBillIniTest, ReadsTheLinesInFileOrderWithoutRegardToCase) {
  // [PayWay] lists b, a, lonely. The lines must come back in that order, "lonely" has no section
  // of its own, and keys such as BILLID and PAYMODE differ in case from the names the reader asks
  // for.
  const auto file = Write(
      "[payinfo]\r\nBILLID=24060100001\r\namt=128.5\r\nmbcardname=张三\r\n"
      "pay_mc_ye=70\r\npayway=微信点餐\r\n"
      "[PayWay]\r\nb=\r\na=\r\nlonely=\r\n"
      "[A]\r\npaymode=9\r\nname=支付宝\r\nmoneys=28.5\r\n"
      "[B]\r\nPAYMODE=4\r\nName=微信\r\nMoneys=100\r\n");
  const auto read = ReadPayBillIni(file, "24060100001");
  ASSERT_TRUE(read.ok()) << read.reason();
  // 128.5 equals 1285000 units, so one unit is a ten-thousandth; 28.5 below likewise equals
  // 285000.
  EXPECT_EQ(read->amt, Money::FromUnits(1285000));
  EXPECT_EQ(read->pay_mc_ye, Money::FromYuan(70));
  EXPECT_EQ(read->mbcardname, "张三");
  EXPECT_EQ(read->payway, "微信点餐");
  ASSERT_EQ(read->lines.size(), 3u);
  EXPECT_EQ(read->lines[0].paymode, 4);  // [PayWay] order, not section order
  EXPECT_EQ(read->lines[0].name, "微信");
  EXPECT_EQ(read->lines[0].moneys, Money::FromYuan(100));
  EXPECT_EQ(read->lines[1].paymode, 9);
  EXPECT_EQ(read->lines[1].moneys, Money::FromUnits(285000));
  // A key without its section: mode 0, no name, nothing paid.
  EXPECT_EQ(read->lines[2].paymode, 0);
  EXPECT_EQ(read->lines[2].name, "");
  EXPECT_EQ(read->lines[2].moneys, Money());
}

TEST_F(ReadPayBillIniTest, RefusesTheWrongBillAndAmountsThatAreNoNumbers) {
  struct Case {
    const char* why;
    const char* text;
    const char* want;
  };
  // The second case differs from the wanted bill "24060100001a" only by the case of its last
  // letter. The last two cases pass the bill check and fail only on the line: "12,50" is not a
  // number, and "cash" is not an integer.
  const Case cases[] = {
      {"another bill's file", "[PayInfo]\r\nBillid=24060100002\r\n",
       "单号错误，请稍候再试..."},
      {"the bill number in another case",
       "[PayInfo]\r\nBillid=24060100001A\r\n", "单号错误，请稍候再试..."},
      {"no file at all", "", "单号错误，请稍候再试..."},
      {"an amount that is no number",
       "[PayInfo]\r\nBillid=24060100001a\r\n[PayWay]\r\n1=\r\n[1]\r\n"
       "paymode=1\r\nmoneys=12,50\r\n",
       "付款金额不符."},
      {"a payment mode that is no number",
       "[PayInfo]\r\nBillid=24060100001a\r\n[PayWay]\r\n1=\r\n[1]\r\n"
       "paymode=cash\r\nmoneys=12.5\r\n",
       "付款金额不符."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto file = Write(c.text);
    // The empty case deletes the file. A missing file reads as empty, so the blank Billid fails
    // the bill check.
    if (std::string(c.text).empty()) std::filesystem::remove(file);
    const auto read = ReadPayBillIni(file, "24060100001a");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.reason(), c.want);
  }
}

TEST_F(ReadPayBillIniTest, AnAmountThePayerSawThatIsNoNumberIsUnknown) {
  const auto read = ReadPayBillIni(
      Write("[PayInfo]\r\nBillid=X1\r\namt=abc\r\npay_mc_ye=-\r\n"), "X1");
  ASSERT_TRUE(read.ok());
  // Unparsable amounts, "-" included, come back as nullopt while the read as a whole still
  // succeeds.
  EXPECT_FALSE(read->amt.has_value());
  EXPECT_FALSE(read->pay_mc_ye.has_value());
  const auto missing =
      ReadPayBillIni(Write("[PayInfo]\r\nBillid=X1\r\n"), "X1");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->amt, Money());  // a missing key reads as 0
}

}  // namespace
}  // namespace backoffice::checkout
