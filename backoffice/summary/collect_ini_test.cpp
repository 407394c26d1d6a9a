/*
 * Tests ReadCollectIni against a Collect.ini written, as the back-end writes it, into a fresh
 * temporary folder for each test. The file goes under the folder's OptFile directory, starts with
 * a [Collection] section, and uses GBK text with CR LF line ends. The tests check that each key is
 * read into its field, that out-of-range or non-numeric values fall back to their defaults, and
 * that a missing file, another bill's number or no billid all get the same refusal text.
 */
#include "backoffice/summary/collect_ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace backoffice::summary {
namespace {

class CollectIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-collect-ini-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in `pattern` with a unique name and creates that
    // directory; it returns null on failure, and the ASSERT then ends the test before dir_ is set.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes the temporary folder with everything Write put in it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The file as the back-end writes it: GBK, CR LF.
  void Write(const std::string& body) {
    // Creating an existing folder does nothing, so Write can run again inside one test, as the
    // case loops do.
    std::filesystem::create_directories(dir_ / "OptFile");
    // Binary mode keeps the CR LF and the GBK bytes exactly as given, and each call truncates the
    // previous file.
    std::ofstream(dir_ / "OptFile" / "Collect.ini", std::ios::binary)
        << "[Collection]\r\n"
        << body;
  }

  std::filesystem::path dir_;
};

TEST_F(CollectIniTest, ReadsTheKeysTheBackEndWrites) {
  Write(
      "billid=24010100001\r\ntableid=A001\r\nCardID=800001\r\n"
      "GuestID=G0001\r\nGuestName=\xd5\xd4\xbb\xe1\xd4\xb1\r\n"  // 赵会员
      "UseVipPrice=1\r\nCardType=2\r\nCollectType=2\r\nAllDisCount=1\r\n"
      "DisCountRate=85\r\nServiceRate=10\r\n");
  // Reading is expected to find the file Write made under dir_; the second argument is the bill
  // number the file's billid must match.
  const auto ini = ReadCollectIni(CollectIniPath(dir_), "24010100001");
  ASSERT_TRUE(ini.ok()) << ini.reason();
  EXPECT_EQ(ini->CardID, "800001");
  EXPECT_EQ(ini->GuestID, "G0001");
  // The GBK bytes of the name come back as the test's UTF-8 text.
  EXPECT_EQ(ini->GuestName, "赵会员");
  EXPECT_TRUE(ini->UseVipPrice);
  EXPECT_EQ(ini->CardType, 2);
  EXPECT_EQ(ini->CollectType, 2);
  EXPECT_TRUE(ini->AllDisCount);
  EXPECT_EQ(ini->DisCountRate, 85);
  EXPECT_EQ(ini->ServiceRate, 10);
}

TEST_F(CollectIniTest, ValuesOutOfRangeOrNoNumbersTakeTheirDefaults) {
  struct Case {
    const char* body;
    int collect_type;
    int rate;
    int service;
    bool all;
  };
  // Rows: an empty body keeps every default (kind 0, rate 100, service 0, not all); 150, 7 and -10
  // are outside their ranges; -5 and -1 fall below them; text and 1.5 are not whole numbers; 0 and
  // 1 are in range, and 7 reads as true for AllDisCount.
  const Case cases[] = {
      {"", 0, 100, 0, false},  // only billid: every default
      {"DisCountRate=150\r\nCollectType=7\r\nServiceRate=-10\r\n", 0, 100, 0,
       false},
      {"DisCountRate=-5\r\nCollectType=-1\r\n", 0, 100, 0, false},
      {"DisCountRate=abc\r\nServiceRate=1.5\r\nAllDisCount=yes\r\n", 0, 100, 0,
       false},
      {"DisCountRate=0\r\nCollectType=1\r\nAllDisCount=7\r\n", 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The billid always matches the call, so only the keys under test differ from one case to the
    // next.
    Write(std::string("billid=24010100001\r\n") + c.body);
    const auto ini = ReadCollectIni(CollectIniPath(dir_), "24010100001");
    ASSERT_TRUE(ini.ok());
    EXPECT_EQ(ini->CollectType, c.collect_type);
    EXPECT_EQ(ini->DisCountRate, c.rate);
    EXPECT_EQ(ini->ServiceRate, c.service);
    EXPECT_EQ(ini->AllDisCount, c.all);
  }
}

TEST_F(CollectIniTest, AFileOfAnotherBillOrNoneIsRefused) {
  const auto missing = ReadCollectIni(CollectIniPath(dir_), "24010100001");
  ASSERT_FALSE(missing.ok());
  // With no file at all, the answer is the same refusal text as for a wrong bill.
  EXPECT_EQ(missing.reason(), "单号错误，请稍候再试...");
  const char* bodies[] = {
      "billid=24010100002\r\n",  // another bill
      "billid=2401010000A\r\n",  // differs in case only from the call below
      "tableid=A001\r\n",        // no billid
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Write(body);
    // A billid differing only in letter case is still refused, so the bill number must match
    // exactly.
    const auto ini = ReadCollectIni(CollectIniPath(dir_), "2401010000a");
    ASSERT_FALSE(ini.ok());
    EXPECT_EQ(ini.reason(), "单号错误，请稍候再试...");
  }
}

}  // namespace
}  // namespace backoffice::summary
