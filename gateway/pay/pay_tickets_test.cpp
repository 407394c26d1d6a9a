/*
 * Tests ticket layout and printing through a real TicketPrinter on the fixture's settings file.
 * The layout of each kind is checked from the handheld text as UTF-8, and the discount line for
 * several paid texts. A test checks that a printed job lands in the folder of the "*" printer
 * route. Others check that the payment engine keeps a payment confirmed when printing fails, and
 * renders no ticket when LocalPrint is off.
 */
#include "gateway/pay/pay_tickets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gateway/pay/pay_test_fixture.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace gateway::pay {
namespace {

namespace fs = std::filesystem;
using testing::PayFixture;

// Joins gtest with the pay fixture, which supplies the clock, the app folder, the settings path
// and the engine environment.
class PayTicketsTest : public ::testing::Test, public PayFixture {
 protected:
  // 1000 fen, 9.5 paid, at the fixture's time.
  PayTicketFacts Facts(PayTicketKind kind, std::string pay_type = "AliPay") {
    // 1000 fen against a paid "9.5" makes the full ticket show an order amount of 10 and a
    // discount of 0.5.
    PayTicketFacts facts;
    facts.kind = kind;
    facts.PayType = std::move(pay_type);
    facts.OrderTitle = "老街面馆";
    facts.order_id = "2026030522001";
    facts.buyer = "ab***@mail.cn";
    facts.Amount = 1000;
    facts.amount_text = "9.5";
    facts.time = clock_.Now();
    return facts;
  }
  // The ticket as the handheld gets it, as UTF-8.
  std::string Text(const PayTicketFacts& facts) {
    // Issue with true returns GBK bytes; turning them into UTF-8 lets the expectations be written
    // as plain literals.
    return platform::text::FromGbk(
        platform::text::GbkText(printer_.Issue(facts, true)));
  }
  void Settings(const std::string& text) {
    // Written whole to the path the printer reads, since each Issue loads the settings anew.
    platform::files::WriteFileAtomically(ini_path(), text);
  }

  platform::prompt::FakePrompts prompts_;
  // Declared after prompts_ because members are built in declaration order and the printer keeps a
  // reference to it.
  TicketPrinter printer_{ini_path(), prompts_};
};

// GetPrintText's opening line break, the cut line, and [front] row 0.
std::string Framed(const std::string& body) {
  return "\r\n" + body + "\r\n\x1d\x56\x42\x01\r\n\r\n";
}

TEST_F(PayTicketsTest, EachKindHasItsLayout) {
  struct Case {
    PayTicketKind kind;
    const char* pay_type;
    std::string body;
  };
  // The two FullPay cases share their opening lines, so the trace below adds the pay type to tell
  // them apart.
  const Case cases[] = {
      {PayTicketKind::kFullPay, "AliPay",
       "                  付 款 单\r\n\r\n\r\n"
       "   商户名称 ：  老街面馆\r\n\r\n"
       "   买家账号 :   ab***@mail.cn\r\n\r\n"
       "   商户单号 :   2026030522001\r\n\r\n"
       "   交易类型 :   支付宝条码\r\n\r\n"
       "   订单金额 :   10\r\n\r\n"
       "   付款金额 :   9.5\r\n\r\n"
       "   优惠金额 :   0.5\r\n\r\n"
       "   时    间 :   2026-03-05 14:07:09\r\n"},
      // Another pay type drops the type line, not the empty line after it.
      {PayTicketKind::kFullPay, "WOS",
       "                  付 款 单\r\n\r\n\r\n"
       "   商户名称 ：  老街面馆\r\n\r\n"
       "   买家账号 :   ab***@mail.cn\r\n\r\n"
       "   商户单号 :   2026030522001\r\n\r\n\r\n"
       "   订单金额 :   10\r\n\r\n"
       "   付款金额 :   9.5\r\n\r\n"
       "   优惠金额 :   0.5\r\n\r\n"
       "   时    间 :   2026-03-05 14:07:09\r\n"},
      {PayTicketKind::kShortPay, "WeiXinPay",
       "            付 款 单\r\n\r\n"
       "商户名称 ：  老街面馆\r\n"
       "买家账号 :   ab***@mail.cn\r\n"
       "商户单号 :   2026030522001\r\n"
       "交易类型 :   微信支付\r\n"
       "付款金额 :   9.5\r\n\r\n"
       "时    间 :   2026-03-05 14:07:09\r\n"},
      {PayTicketKind::kShortRefund, "IWX",
       "            退 款 单\r\n\r\n"
       "商户名称 ：  老街面馆\r\n"
       "买家账号 :   ab***@mail.cn\r\n"
       "商户单号 :   2026030522001\r\n"
       "退款金额 :   9.5\r\n\r\n"
       "时    间 :   2026-03-05 14:07:09\r\n"},
      {PayTicketKind::kRefund, "AliPay",
       "                 退 款 单\r\n\r\n"
       "     商户名称 ：  老街面馆\r\n"
       "     买家账号 :   ab***@mail.cn\r\n"
       "     单    号 :   2026030522001\r\n"
       "     退款金额 :   9.5\r\n"
       "     时    间 :   2026-03-05 14:07:09\r\n"},
      {PayTicketKind::kDc78Refund, "AliPay",
       "                 退 款 单\r\n\r\n\r\n"
       "     商户名称 ：  老街面馆\r\n\r\n"
       "     买家账号 :   ab***@mail.cn\r\n\r\n"
       "     单    号 :   2026030522001\r\n\r\n"
       "     退款金额 :   9.5\r\n\r\n"
       "     时    间 :   2026-03-05 14:07:09\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40) + c.pay_type);
    EXPECT_EQ(Text(Facts(c.kind, c.pay_type)), Framed(c.body));
  }
}

TEST_F(PayTicketsTest, DiscountIsTheAmountLessThePaidText) {
  struct Case {
    const char* paid;
    const char* discount;
  };
  // "9.495" giving "0.505" shows the subtraction keeps three decimals, while unreadable paid text
  // leaves the whole 10 as the discount.
  const Case cases[] = {{"9.5", "0.5"}, {"9.495", "0.505"}, {"abc", "10"}};
  for (const Case& c : cases) {
    PayTicketFacts facts = Facts(PayTicketKind::kFullPay);
    facts.amount_text = c.paid;
    // Only the discount line is sought, so changes elsewhere in the ticket do not affect this
    // test.
    EXPECT_NE(
        Text(facts).find(std::string("优惠金额 :   ") + c.discount + "\r\n"),
        std::string::npos)
        << c.paid;
  }
}

TEST_F(PayTicketsTest, PrintsOneJobOnTheDefaultPrinter) {
  // The ticket's own printer settings do not apply: an empty name is the
  // default printer, here the "*" route.
  Settings(
      "[front]\r\ncut=YES\r\n[BillPrn]\r\nPrinter=kitchen\r\n"
      "[Printers]\r\nkitchen=folder:gone\r\n*=folder:jobs\r\n");
  fs::create_directory(app_dir_.path() / "jobs");
  const std::string printed =
      printer_.Issue(Facts(PayTicketKind::kRefund), false);
  // The printed job differs from the handheld text: it has no opening line break and ends with the
  // ticket's cut, a line break and a further byte sequence.
  EXPECT_TRUE(printed.ends_with("\r\n\x1d\x56\x42\x01\r\n\x1d\x56\x42\x0e"));
  EXPECT_FALSE(printed.starts_with("\r\n"));
  fs::directory_iterator job(app_dir_.path() / "jobs");
  ASSERT_NE(job, fs::directory_iterator());
  // The job file equals the returned string, so Print returns exactly the bytes it wrote.
  EXPECT_EQ(platform::files::ReadFile(job->path()), printed);
}

TEST_F(PayTicketsTest, APrinterFailureLeavesThePaymentConfirmed) {
  // Local printing is on and the default route leads to a missing folder, so the print attempt
  // fails.
  Set("LocalPrint", "1");
  platform::files::IniFile(ini_path())
      .WriteString("Printers", "*", "folder:gone");
  PayEnvironment environment = Environment();
  environment.tickets = &printer_;
  TfrmCashMain engine(environment);
  engine.Amount = 1000;
  engine.PrintPayTicket("P100", "buyer", "10");
  // The failed print leaves the order and amount recorded, and the failure appears only in the pay
  // log.
  EXPECT_EQ(engine.PayOrderId, "P100");
  EXPECT_EQ(engine.PaidAmount, "10");
  EXPECT_EQ(engine.TicketText, "");
  EXPECT_NE(PayLogText().find("小票打印失败, 单号:P100 - 打开打印机失败 "),
            std::string::npos)
      << PayLogText();
  // Unattended, nothing is printed and the text rides back.
  engine.Unattended = true;
  // Unattended, the ticket is returned as text, so the missing printer folder no longer matters.
  engine.PrintPayTicket("P101", "buyer", "10");
  EXPECT_NE(engine.TicketText.find("P101"), std::string::npos);
}

// Without LocalPrint no ticket text is produced, even unattended, while the payment fields are
// still set.
TEST_F(PayTicketsTest, LocalPrintOffRendersNothing) {
  PayEnvironment environment = Environment();
  environment.tickets = &printer_;
  TfrmCashMain engine(environment);
  engine.Unattended = true;
  engine.PrintPayTicket("P100", "buyer", "10");
  EXPECT_EQ(engine.PayOrderId, "P100");
  EXPECT_EQ(engine.BuyerId, "buyer");
  EXPECT_EQ(engine.TicketText, "");
}

}  // namespace
}  // namespace gateway::pay
