// The bank payment library as a plugin in the program folder: the stand-in
// built beside this test, an unloadable file, and none at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "gateway/pay/cash_main.h"
#include "gateway/pay/pay_test_fixture.h"
#include "platform/prompt/prompts_fake.h"
#include "tests/build_tree.h"

namespace gateway::pay {
namespace {

using std::chrono::milliseconds;

// Runs the bank payment channel against a test library copied into the program folder as
// libCashBar_RTM.so. That library appends one line per export call to the file named by
// QV_CASHBAR_FAKE_LOG, and Calls() reads those lines back. The fixture sets the store, app and key
// settings that the request text is built from. The tests cover a loaded library across one
// engine's life, declined and malformed replies both attended and unattended, a file that fails to
// load, and no file at all.
class CashBarChannelTest : public ::testing::Test, public testing::PayFixture {
 protected:
  CashBarChannelTest() {
    calls_file_ = app_dir_.path() / "calls.txt";
    // Set before any engine exists, because the library reads the variable on every call.
    setenv("QV_CASHBAR_FAKE_LOG", calls_file_.c_str(), 1);
    Set("WSSTOREID", "WS1");
    Set("WSAPPID", "APP1");
    Set("WSAPPKEY", "KEY1");
    Set("OrderTitle", "小店");
    Set("LocalShopid", "S01");
  }
  ~CashBarChannelTest() override { unsetenv("QV_CASHBAR_FAKE_LOG"); }
  void InstallLibrary() {
    // QV_CASHBAR_FAKE is the path of the built test library. Copying it makes FindLibraryFile
    // succeed for the engine made next.
    std::filesystem::copy_file(QV_CASHBAR_FAKE,
                               app_dir_.path() / "libCashBar_RTM.so");
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(calls_file_);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }
  // Amount defaults to 100. OrderNo is preset, so DrawChargeNumber keeps "B0001" instead of the
  // drawn number.
  std::unique_ptr<TfrmCashMain> Bank(std::int32_t amount = 100) {
    auto engine = Engine("WOS", amount);
    engine->OrderNo = "B0001";
    return engine;
  }
  std::filesystem::path calls_file_;
};

TEST_F(CashBarChannelTest, PaysThroughTheLibraryForTheEnginesLife) {
  InstallLibrary();
  {
    auto engine = Bank();
    // Creating the engine alone already boots the library and turns its UI off, with one 100 ms
    // pause after each step.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"boot", "setNeedUI:0"}));
    EXPECT_EQ(sleeper_.pauses, (std::vector<milliseconds>{milliseconds(100),
                                                          milliseconds(100)}));
    std::string res;
    ASSERT_TRUE(engine->PayByCode("28123", res)) << engine->ResultMsg;
    // The reply "OK.12345&trade=ok" yields "12345", and the WOS route prefixes it with "S".
    EXPECT_EQ(res, "S12345");
    EXPECT_TRUE(engine->RefundPay("P1"));
  }
  // Quit and clean are logged only after the engine leaves scope, after the two requests.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "boot", "setNeedUI:0",
                         "call:create sign:WS1&APP1&KEY1&小店&S01&admin&B0001"
                         "&ALIPAY&100&28123",
                         "call:refund sign:WS1&APP1&KEY1&P1&ALIPAY&100", "quit",
                         "clean"}));
  // The one-second wait comes between quit and clean.
  EXPECT_EQ(sleeper_.pauses.back(), milliseconds(1000));
}

TEST_F(CashBarChannelTest, RepliesGoToTheResultWhenUnattended) {
  InstallLibrary();
  auto engine = Bank();
  std::string res;
  EXPECT_FALSE(engine->PayByCode("28129", res));  // "Failure" even with "&"
  // Unattended, ResultMsg holds the whole reply plus the elapsed-time suffix, and Res receives
  // ResultMsg.
  EXPECT_EQ(res, "Failure.declined&code=51 ,0ms");
  EXPECT_FALSE(engine->PayByCode("28128", res));  // no "&"
  EXPECT_EQ(res, "Pending, try later ,0ms");
  EXPECT_NE(PayLogText().find("Pending, try later"), std::string::npos);
  // The test library fails a refund whose pay id is "BAD", because its reply then lacks "Success".
  EXPECT_FALSE(engine->RefundPay("BAD"));

  // A pay id that would add fields to the text is not sent.
  const std::size_t calls = Calls().size();
  EXPECT_FALSE(engine->RefundPay("P1&ALIPAY&99999"));
  EXPECT_EQ(engine->ResultMsg, "请输入正确的支付单号！");
  EXPECT_EQ(Calls().size(), calls);

  // This second engine loads the library again and, having prompts and not being unattended, shows
  // replies in a box.
  platform::prompt::FakePrompts prompts;  // attended: a box instead
  PayEnvironment environment = Environment();
  environment.prompts = &prompts;
  TfrmCashMain attended(environment);
  attended.PayType = "WOS";
  attended.Amount = 1;
  EXPECT_FALSE(attended.PayByCode("28129", res));
  ASSERT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(prompts.shown()[0].text, "Failure.declined&code=51");
  // The reply went to the box, so only the time suffix is left in the result.
  EXPECT_EQ(res, " ,0ms");
}

TEST_F(CashBarChannelTest, AFileThatDoesNotLoadIsSaid) {
  // The file is found but cannot be loaded, so the channel keeps only its error text.
  std::ofstream(app_dir_.path() / "libCashBar_RTM.so") << "not a library";
  auto engine = Bank();
  std::string res;
  EXPECT_FALSE(engine->PayByCode("28123", res));
  EXPECT_EQ(res, "Error: could not load CashBar_RTM.dll ,0ms");
  EXPECT_NE(PayLogText().find("Error: could not load CashBar_RTM.dll"),
            std::string::npos);

  platform::prompt::FakePrompts prompts;
  PayEnvironment environment = Environment();
  environment.prompts = &prompts;
  // Constructing the engine shows the load error once, and no request is needed for it.
  TfrmCashMain attended(environment);  // once, at creation
  ASSERT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(prompts.shown()[0].text, "Error: could not load CashBar_RTM.dll");
  EXPECT_EQ(prompts.shown()[0].caption, "Oops!");
}

TEST_F(CashBarChannelTest, WithoutTheFileNothingIsLoadedOrSaid) {
  platform::prompt::FakePrompts prompts;
  PayEnvironment environment = Environment();
  environment.prompts = &prompts;
  {
    TfrmCashMain engine(environment);
    engine.PayType = "WOS";
    engine.Amount = 1;
    engine.Unattended = true;
    std::string res;
    EXPECT_FALSE(engine.PayByCode("28123", res));
    EXPECT_EQ(res, " ,0ms");
  }
  EXPECT_TRUE(prompts.shown().empty());
  // With no file, the constructor returns before the sleeper is ever used.
  EXPECT_TRUE(sleeper_.pauses.empty());
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace gateway::pay
