// A counter whose scan the platform never answers is not trapped. The real
// checkout dialog, offscreen, charges the guest's code against a loopback
// platform that takes every request and answers none: Esc leaves it while
// the charge is still out. The bill stays held at both counters and for the
// handhelds until a person with the release right releases it, at a counter
// or from the command line, which is recorded; then the handheld settles it.
// A platform that says "paid" after the release has its word recorded with
// the release and listed, never booked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <thread>
#include <utility>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/scan_trade_command.h"
#include "backoffice/checkout/checkout_companions_fake.h"
#include "backoffice/checkout/late_platform_calls.h"
#include "backoffice/checkout/member_platform_fakes.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/checkout/pay_bill_view.h"
#include "backoffice/common/data/scan_trade_record.h"
#include "platform/files/ini_file.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tcp_stream.h"
#include "platform/proc/process.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"
#include "platform/ui/offscreen_app_testing.h"
#include "tests/build_tree.h"

namespace backend {
namespace {

using backoffice::checkout::PayBillView;
using backoffice::checkout::PayPage;
using backoffice::checkout::TFrm_PayBill;
using backoffice::checkout::testing::FakeClock;
using platform::db::Backend;
using platform::db::Connection;
using testing::BackEndFixture;
using testing::CheckoutPayRequest;
using testing::Dish;
using testing::OrderRequest;
using Lines = std::vector<std::string>;

// The client's time-out for the platform while counter 1 charges: far
// beyond the leaving, so the charge is still out when the dialog closes on
// any machine, and a dialog that waits for it fails within the minute.
constexpr auto kChargeTimeout = std::chrono::seconds(60);
// The time-out for what asks the platform after the leaving: each of those
// requests must end unanswered, which a short time-out only makes sooner.
constexpr auto kQueryTimeout = std::chrono::milliseconds(3000);

// A platform that reads every request and answers none (the connection
// stays open until the client gives up), except, once told, cash_pay_query
// with `paid`, and a charge held until the test lets its answer go.
class SilentPlatform {
 public:
  SilentPlatform()
      : server_(Options(), [this](platform::net::TcpStream& s) { Serve(s); }) {
    server_.Start();
  }
  ~SilentPlatform() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.Stop();
  }
  // The next charge is answered `answer`, once ReleaseCharge is called.
  void HoldCharge(std::string answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    charge_answer_ = std::move(answer);
  }
  void ReleaseCharge() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      charge_released_ = true;
    }
    released_.notify_all();
  }

  std::string base_url() const {
    return "http://127.0.0.1:" + std::to_string(server_.port());
  }
  void AnswerQueries(std::string paid) {
    std::lock_guard<std::mutex> lock(mutex_);
    paid_ = std::move(paid);
  }
  std::size_t Count(std::string_view path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count(paths_.begin(), paths_.end(), path));
  }
  // The requests for `path` read and not yet ended by their client.
  std::size_t Open(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(path);
    return found == open_.end() ? 0 : found->second;
  }

 private:
  static platform::net::TcpServerOptions Options() {
    platform::net::TcpServerOptions options;
    options.loopback_only = true;
    return options;
  }

  void Serve(platform::net::TcpStream& stream) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const auto got = stream.Receive(std::span<char>(buffer));
      if (!got || *got == 0) return;
      request.append(buffer, *got);
    }
    const std::size_t start = request.find(' ') + 1;
    const std::string path =
        request.substr(start, request.find_first_of("? ", start) - start);
    std::string answer;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      paths_.push_back(path);
      ++open_[path];
      if (path == "/Api/cash_pay_query") answer = paid_;
      // The held charge's answer goes, at the word of a program that ends.
      if (path == "/release") {
        charge_released_ = true;
        released_.notify_all();
        answer = "{}";
      }
      if (path == "/Api/cash_code_pay" && !charge_answer_.empty()) {
        released_.wait(lock, [this] { return charge_released_ || stopping_; });
        if (!stopping_) answer = std::exchange(charge_answer_, "");
      }
    }
    struct Ended {
      SilentPlatform& platform;
      const std::string& path;
      ~Ended() {
        std::lock_guard<std::mutex> lock(platform.mutex_);
        --platform.open_[path];
      }
    } ended{*this, path};
    if (!answer.empty()) {
      stream.SendAll(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(answer.size()) + "\r\n\r\n" + answer);
      return;
    }
    // Never answers: waits until the client gives up or the peer stops.
    while (true) {
      const auto got = stream.Receive(std::span<char>(buffer));
      if (got && *got == 0) return;
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> paths_;
  std::map<std::string, std::size_t> open_;
  std::string paid_;
  std::string charge_answer_;
  bool charge_released_ = false;
  bool stopping_ = false;
  platform::net::TcpServer server_;
};

class ScanLeaveTest : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() { platform::ui::EnsureOffscreenApplication(); }

  void SetUp() override {
    f_ = BackEndFixture::Make(GetParam(), [](Connection& conn) {
      conn.Execute(
          "UPDATE H_S_WxDc SET apiNo = 'M1', apiKey = 'DCKEY' WHERE ID = 1");
      // 店长 may release scan trades; 张三 may not.
      conn.Execute(
          "INSERT INTO H_S_Privilege (OperateID, ModuleID, OperateType, Pr_A) "
          "VALUES ('9999', 'SMSF', 1, 1)");
    });
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(f_->Open());
    ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
              "1 登录成功");
    std::filesystem::create_directories(f_->dir() / "SystemSet");
    std::ofstream(f_->dir() / "SystemSet" / "LocalSysInfo.ini", std::ios::app)
        << "\r\n[Dc78]\r\nApiUrl=" << platform_.base_url()
        << "\r\nTimeout=" << kChargeTimeout.count() * 1000 << "\r\n";
    std::ofstream(f_->dir() / "SystemSet" / "handSet.ini")
        << "[HandSetInfo]\r\nConnString=" << f_->settings().ConnString
        << "\r\n";
    ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 4, "0001"))[1],
              "开台成功!");
    ASSERT_EQ(BackEndFixture::Text(f_->Send(
                  OrderRequest("1", "A001", "12:00:00",
                               {Dish("02101").Qty("2"), Dish("01101")})))[1],
              "点菜成功!");
    bill_id_ = conn_
                   ->QueryFirst(
                       "SELECT Bill_ID FROM H_C_BillInfo WHERE "
                       "Table_ID = 'A001' AND CurrentStatus = 0")
                   ->AsText(0);
  }

  // A counter's checkout of the bill.
  struct Counter {
    backoffice::common::ModuleSettings settings;
    platform::prompt::FakePrompts prompts;
    backoffice::checkout::testing::ScriptedCompanions companions;
    std::unique_ptr<TFrm_PayBill> form;
  };
  TFrm_PayBill& Open(Counter& counter, const char* computer,
                     const char* cashier) {
    counter.settings.AppDir = f_->dir();
    counter.settings.CashierID = cashier;
    counter.settings.LocalComputer = computer;
    counter.form =
        std::make_unique<TFrm_PayBill>(backoffice::checkout::CheckoutServices{
            .settings = counter.settings,
            .conn = *conn_,
            .prompts = counter.prompts,
            .companions = counter.companions,
            .clock = clock_,
            .query = nullptr,
            .print = nullptr,
            .late_connection = [this, conn_string = f_->settings().ConnString] {
              if (late_failures_ > 0) {
                --late_failures_;
                throw platform::db::DbError("the database does not answer");
              }
              return Connection::Open(conn_string);
            }});
    counter.form->CreateForBill(bill_id_, 2);
    return *counter.form;
  }

  Lines Pay(const std::string& amount) {
    return BackEndFixture::Text(
        f_->Send(CheckoutPayRequest("1", "A001", amount, {{"Cash", amount}})));
  }
  std::int64_t Count(const std::string& sql) {
    return conn_->QueryFirst(sql, {bill_id_})->AsInt(0);
  }
  // QvHandSet's command line for the scan trades; its exit status, what it
  // wrote to `out`.
  int Command(std::vector<const char*> args, const std::string& typed,
              std::string& out) {
    args.insert(args.begin(), "QvHandSet");
    std::istringstream in(typed);
    std::ostringstream written;
    std::ostringstream errors;
    const std::optional<int> status =
        ScanTradeCommand(static_cast<int>(args.size()), args.data(), f_->dir(),
                         in, written, errors);
    out = written.str() + errors.str();
    return status.value_or(-1);
  }

  // Counter 1 charges 30.00 of the bill on the real dialog and leaves it by
  // Esc while the charge is unanswered.
  void ScanAndLeave() {
    Counter first;
    TFrm_PayBill& form = Open(first, "POS1", "0001");
    const auto& names = form.state().pay_mode_names;
    form.cmbxTypeChange(static_cast<int>(
        std::find(names.begin(), names.end(), "扫码支付") - names.begin()));
    form.cmbxTypeExit();
    form.edtPayMoneyChange("30.00");
    PayBillView view(form);
    view.show();
    form.edtScanChange("134");
    view.Redraw();
    auto* scan = platform::ui::FindChild<QLineEdit>(view, "edtScan");
    ASSERT_NE(scan, nullptr);
    // Esc once the platform holds the charge.
    QTimer escape;
    escape.setInterval(20);
    QObject::connect(&escape, &QTimer::timeout, &view, [&] {
      if (platform_.Open("/Api/cash_code_pay") == 0) return;
      escape.stop();
      QApplication::postEvent(
          &view,
          new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    escape.start();
    std::optional<std::size_t> open_at_close;
    QObject::connect(&view, &QDialog::finished, &view, [&] {
      open_at_close = platform_.Open("/Api/cash_code_pay");
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(scan, &enter);
    // Left while the charge was out: when the dialog closed, the platform's
    // request was still open, not ended by the client's time-out.
    ASSERT_TRUE(open_at_close.has_value()) << "the dialog did not close";
    EXPECT_EQ(*open_at_close, 1u);
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(form.state().closed);
    EXPECT_EQ(platform_.Count("/Api/cash_code_pay"), 1u);
    ASSERT_FALSE(first.prompts.infos().empty());
    EXPECT_NE(first.prompts.infos().back().find("账单保留未结"),
              std::string::npos)
        << first.prompts.infos().back();
    platform::files::IniFile(f_->dir() / "SystemSet" / "LocalSysInfo.ini")
        .WriteInteger("Dc78", "Timeout", kQueryTimeout.count());
  }

  // The bill is held: at counter 2 it opens on the scan page and does not
  // settle, and the handheld's settlement is refused.
  void ExpectHeld() {
    Counter second;
    TFrm_PayBill& form = Open(second, "POS2", "0001");
    EXPECT_EQ(form.state().page, PayPage::kScanPay);
    EXPECT_TRUE(form.state().scan.btnScanRelease_visible);
    form.btnOkClick();
    EXPECT_EQ(Count("SELECT CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = ?"),
              10);
    form.FormClose();
    EXPECT_TRUE(form.state().closed);
    EXPECT_EQ(
        Pay("88.5"),
        (Lines{"ZFJZ 1", "A001结账失败,扫码收款 30.00 (交易号 " + bill_id_ +
                             ") 结果未知,请在款台扫码支付页按停止等待"
                             "确认后再结账."}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ?"),
              0);
  }

  // The charge is answered "paid" (PAID7) after the cashier left; the day
  // log and the trade row both get it.
  void PaidAfterTheCashierLeft() {
    platform_.HoldCharge(
        R"({"status":1,"payid":"PAID7","trid":"T7","type":"wx"})");
    ScanAndLeave();
    platform_.ReleaseCharge();
    // Once the charge's own thread is done, as the program's exit waits.
    ASSERT_TRUE(backoffice::checkout::TheLatePlatformCalls().Wait());
    ASSERT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE Bill_ID = ? AND "
                    "PayID = 'PAID7'"),
              1)
        << "the late paid never reached the trade";
    const auto trade = conn_->QueryFirst(
        "SELECT TradeState, PaidWord FROM H_C_ScanTrade WHERE Bill_ID = ?",
        {bill_id_});
    EXPECT_EQ(trade->AsInt(0), 0);  // still holds its bill until booked
    EXPECT_NE(trade->AsText(1).find("\"trid\":\"T7\""), std::string::npos)
        << trade->AsText(1);
  }

  // What the day log of the platform's answers holds (GBK, read as UTF-8).
  std::string PayLog() const {
    std::string text;
    for (const auto& entry :
         std::filesystem::directory_iterator(f_->dir() / "RunLog")) {
      if (entry.path().filename().string().rfind("Pay_", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      text += platform::text::FromGbk(platform::text::GbkText(
          std::string(std::istreambuf_iterator<char>(in), {})));
    }
    return text;
  }

  std::unique_ptr<BackEndFixture> f_;
  std::optional<Connection> conn_;
  std::string bill_id_;
  FakeClock clock_;
  SilentPlatform platform_;
  // The next late connections that fail, as a database that is down.
  std::atomic<int> late_failures_ = 0;
};

TEST_P(ScanLeaveTest,
       APaidWordAfterTheCashierLeftIsBookedOnceAtTheNextOpening) {
  PaidAfterTheCashierLeft();
  std::string out;
  ASSERT_EQ(Command({"--scan-trades"}, "", out), 0) << out;
  EXPECT_NE(out.find("平台已报付款 付款号 PAID7 (下次打开账单时入账)"),
            std::string::npos)
      << out;
  EXPECT_EQ(Pay("88.5")[1].find("A001结账失败,扫码收款 30.00"), 0u);

  // The next opening, at another counter, books it; one more books nothing.
  for (const char* computer : {"POS2", "POS1"}) {
    SCOPED_TRACE(computer);
    Counter counter;
    TFrm_PayBill& form = Open(counter, computer, "0001");
    EXPECT_EQ(form.state().page, PayPage::kPayRows);
    EXPECT_EQ(form.FPaidAmount(), platform::money::Money::FromYuan(30));
    form.FormClose();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ? "
                    "AND PayModeParam = 30 AND Remark = 'PAID7' AND "
                    "PayModeparamName = 'T7' AND PayMode = 4"),
              1);
    EXPECT_EQ(Count("SELECT TradeState FROM H_C_ScanTrade WHERE Bill_ID = ?"),
              1);
  }
  EXPECT_EQ(Pay("58.5"), (Lines{"ZFJZ 1", "结账成功！"}));
  EXPECT_EQ(platform_.Count("/Api/cash_code_pay"), 1u);
}

// The cashier's program ends while its charge is out, and the platform's
// "paid" comes as it ends: the program's end waits until the word is stored,
// and the bill's next opening books it once.
TEST_P(ScanLeaveTest, APaidWordThatComesAsTheProgramEndsIsStored) {
  platform_.HoldCharge(
      R"({"status":1,"payid":"PAID7","trid":"T7","type":"wx"})");
  platform::proc::StartOptions options;
  options.capture_output = true;
  platform::proc::Process host = platform::proc::Process::Start(
      QV_SCAN_LEAVE_HOST,
      {f_->dir().string(), f_->settings().ConnString, bill_id_,
       platform_.base_url() + "/release"},
      options);
  ASSERT_EQ(host.WaitFor(std::chrono::minutes(3)), 0) << host.ReadOutput();
  EXPECT_EQ(platform_.Count("/Api/cash_code_pay"), 1u);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE Bill_ID = ? AND "
                  "PayID = 'PAID7' AND TradeState = 0"),
            1)
      << "the paid was lost with the program";
  Counter counter;
  TFrm_PayBill& form = Open(counter, "POS2", "0001");
  EXPECT_EQ(form.FPaidAmount(), platform::money::Money::FromYuan(30));
  form.FormClose();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ? "
                  "AND PayModeParam = 30 AND Remark = 'PAID7'"),
            1);
}

// The database does not answer when the "paid" comes: its thread tries
// again, with a line in the day log each time, until the word is stored.
TEST_P(ScanLeaveTest, ALatePaidIsStoredOnceTheDatabaseAnswersAgain) {
  late_failures_ = 2;
  PaidAfterTheCashierLeft();
  const std::string log = PayLog();
  for (const char* attempt : {"(第 1 次)", "(第 2 次)"}) {
    EXPECT_NE(log.find("扫码收款 " + bill_id_ + " 的平台应答未能存入数据库 " +
                       attempt + ": the database does not answer"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(log.find("(第 3 次)"), std::string::npos) << log;
}

// Counter 2 opened the held bill before the "paid" came; its 停止等待 books
// what the trade kept, asking the platform (still silent) nothing.
TEST_P(ScanLeaveTest, APaidWordThatCameWhileTheBillWasOpenIsBookedByTheStop) {
  platform_.HoldCharge(
      R"({"status":1,"payid":"PAID7","trid":"T7","type":"wx"})");
  ScanAndLeave();
  Counter second;
  TFrm_PayBill& form = Open(second, "POS2", "0001");
  ASSERT_EQ(form.state().page, PayPage::kScanPay);
  ASSERT_TRUE(form.state().scan.btnScanStop_visible);
  platform_.ReleaseCharge();
  ASSERT_TRUE(backoffice::checkout::TheLatePlatformCalls().Wait());
  const std::size_t queries = platform_.Count("/Api/cash_pay_query");
  form.btnScanStopClick();
  EXPECT_EQ(platform_.Count("/Api/cash_pay_query"), queries);
  EXPECT_EQ(platform_.Count("/Api/cash_cancel_pay"), 0u);
  EXPECT_EQ(form.state().page, PayPage::kPayRows);
  EXPECT_EQ(form.FPaidAmount(), platform::money::Money::FromYuan(30));
  form.FormClose();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ? "
                  "AND PayModeParam = 30 AND Remark = 'PAID7'"),
            1);
  EXPECT_EQ(Count("SELECT TradeState FROM H_C_ScanTrade WHERE Bill_ID = ?"), 1);
  EXPECT_EQ(Pay("58.5"), (Lines{"ZFJZ 1", "结账成功！"}));
}

TEST_P(ScanLeaveTest, AReleaseOfAPaidWordNobodyWaitedForRecordsItPaidLate) {
  PaidAfterTheCashierLeft();
  std::string out;
  ASSERT_EQ(Command({"--release-scan", bill_id_.c_str(), "9999",
                     "平台无应答,客户改付现金"},
                    "8888\n", out),
            0)
      << out;
  const auto release = conn_->QueryFirst(
      "SELECT LatePaid, LatePayID, LateTrid FROM H_C_ScanRelease WHERE "
      "Bill_ID = ?",
      {bill_id_});
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->AsInt(0), 1);
  EXPECT_EQ(release->AsText(1), "PAID7");
  EXPECT_EQ(release->AsText(2), "T7");
  EXPECT_EQ(Pay("88.5"), (Lines{"ZFJZ 1", "结账成功！"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ? AND "
                  "PayModeParam = 30"),
            0);

  // It waits for a person: listed, and marked only by one with the right,
  // with a reason; then --ask asks nothing more of it.
  ASSERT_EQ(Command({"--scan-trades"}, "", out), 0) << out;
  EXPECT_NE(out.find("已付款(未入账,须退款或补记) 付款号 PAID7 平台交易号 T7"),
            std::string::npos)
      << out;
  EXPECT_EQ(
      Command({"--mark-scan", bill_id_.c_str(), "refunded", "9999", "\u3000"},
              "8888\n", out),
      1);
  EXPECT_NE(out.find("请输入处理原因."), std::string::npos) << out;
  EXPECT_EQ(
      Command({"--mark-scan", bill_id_.c_str(), "refunded", "0001", "已退款"},
              "1234\n", out),
      1);
  EXPECT_NE(out.find("没有释放扫码收款的权限"), std::string::npos) << out;
  ASSERT_EQ(Command({"--mark-scan", bill_id_.c_str(), "refunded", "9999",
                     "已在平台退款 30.00"},
                    "8888\n", out),
            0)
      << out;
  EXPECT_NE(out.find("已记为已退款,处理人 9999."), std::string::npos) << out;
  const std::size_t queries = platform_.Count("/Api/cash_pay_query");
  ASSERT_EQ(Command({"--scan-trades", "--ask"}, "", out), 0) << out;
  EXPECT_EQ(platform_.Count("/Api/cash_pay_query"), queries);
  EXPECT_NE(out.find("已处理:已退款 9999 "), std::string::npos) << out;
  EXPECT_NE(out.find("\"已在平台退款 30.00\""), std::string::npos) << out;
}

TEST_P(ScanLeaveTest, ACounterReleasesAnUnansweredScanWithTheRight) {
  ScanAndLeave();
  ExpectHeld();

  // 张三 lacks the right: nothing is asked or released.
  {
    Counter second;
    TFrm_PayBill& form = Open(second, "POS2", "0001");
    form.btnScanReleaseClick();
    ASSERT_FALSE(second.prompts.infos().empty());
    EXPECT_EQ(second.prompts.infos().back(),
              "您没有释放扫码收款的权限 (权限 SMSF),请由有此权限的人员操作.");
    EXPECT_TRUE(form.state().scan.btnScanStop_visible);
    form.FormClose();
  }
  // 店长 releases it, giving a reason; the platform is asked once first.
  {
    Counter second;
    TFrm_PayBill& form = Open(second, "POS2", "9999");
    second.prompts.QueueInput("平台一直无应答,客户已现金付款");
    const std::size_t queries = platform_.Count("/Api/cash_pay_query");
    form.btnScanReleaseClick();
    EXPECT_EQ(platform_.Count("/Api/cash_pay_query"), queries + 1);
    EXPECT_FALSE(form.state().scan.btnScanStop_visible);
    EXPECT_EQ(form.state().scan.lbOptInfo,
              "已释放扫码收款 30.00 (交易号 " + bill_id_ + "),此单可另行收款.");
    form.btnCancel1Click();
    form.FormClose();
    EXPECT_TRUE(form.state().closed);
  }
  const auto release = conn_->QueryFirst(
      "SELECT Trade_No, ReleasedBy, ReleasePlace, Reason, PayAmount, LatePaid "
      "FROM H_C_ScanRelease WHERE Bill_ID = ?",
      {bill_id_});
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->AsText(0), bill_id_);
  EXPECT_EQ(release->AsText(1), "9999");
  EXPECT_EQ(release->AsText(2), "POS2");
  EXPECT_EQ(release->AsText(3), "平台一直无应答,客户已现金付款");
  EXPECT_EQ(platform::money::FormatMoney2(release->AsMoney(4)), "30.00");
  EXPECT_EQ(release->AsInt(5), 0);

  EXPECT_EQ(Pay("88.5"), (Lines{"ZFJZ 1", "结账成功！"}));
  EXPECT_EQ(Count("SELECT CurrentStatus FROM H_C_BillInfo WHERE Bill_ID = ?"),
            1);
  std::string listed;
  ASSERT_EQ(Command({"--scan-trades"}, "", listed), 0) << listed;
  EXPECT_NE(listed.find(bill_id_ + " " + bill_id_ + " 30.00"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find("9999 POS2 \"平台一直无应答,客户已现金付款\" -"),
            std::string::npos)
      << listed;
}

TEST_P(ScanLeaveTest, APaidWordAfterACommandLineReleaseIsRecordedNotBooked) {
  ScanAndLeave();
  ExpectHeld();

  std::string out;
  // A wrong password, and no reason, release nothing.
  EXPECT_EQ(Command({"--release-scan", bill_id_.c_str(), "9999", "无应答"},
                    "1234\n", out),
            1);
  EXPECT_NE(out.find("工号或者密码错误."), std::string::npos) << out;
  EXPECT_EQ(Command({"--release-scan", bill_id_.c_str(), "0001", "无应答"},
                    "1234\n", out),
            1);
  EXPECT_NE(out.find("没有释放扫码收款的权限"), std::string::npos) << out;
  EXPECT_EQ(
      Command({"--release-scan", bill_id_.c_str(), "9999"}, "8888\n", out), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE Bill_ID = ? AND "
                  "TradeState = 0"),
            1);

  // A refused query (a bad signature) names no trade: it is no answer, so
  // the release goes ahead with its record, never closing the trade
  // unrecorded.
  platform_.AnswerQueries(R"({"status":0,"state":"ERROR","info":"签名错误"})");
  ASSERT_EQ(Command({"--release-scan", bill_id_.c_str(), "9999",
                     "平台无应答,已与客户核对"},
                    "8888\n", out),
            0)
      << out;
  EXPECT_NE(out.find("已释放扫码收款 30.00"), std::string::npos) << out;
  EXPECT_EQ(Pay("88.5"), (Lines{"ZFJZ 1", "结账成功！"}));

  // The platform comes back: the guest had paid after all.
  platform_.AnswerQueries(
      R"({"status":1,"payid":"P7","trid":"T7","type":"wx"})");
  ASSERT_EQ(Command({"--scan-trades", "--ask"}, "", out), 0) << out;
  EXPECT_NE(out.find("9999 命令行 \"平台无应答,已与客户核对\" "
                     "已付款(未入账,须退款或补记) 付款号 P7 平台交易号 T7"),
            std::string::npos)
      << out;
  const auto late = conn_->QueryFirst(
      "SELECT LatePaid, LatePayID FROM H_C_ScanRelease WHERE Bill_ID = ?",
      {bill_id_});
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->AsInt(0), 1);
  EXPECT_EQ(late->AsText(1), "P7");
  // Never booked: the bill keeps its cash settlement alone.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_BillPayment WHERE Bill_ID = ? AND "
                  "PayModeParam = 30"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM H_C_ScanTrade WHERE Bill_ID = ? AND "
                  "TradeState = 3"),
            1);
}

// The command line on a database an earlier build made, before the
// service's first start on it: it makes what this build adds, and takes in
// the charge an older checkout kept in the folder, which it then lists.
TEST_P(ScanLeaveTest, TheCommandLineFirstRunsTheStartStep) {
  conn_->Execute("DROP TABLE H_C_ScanRelease");
  {
    std::filesystem::create_directories(f_->dir() / "OptFile");
    platform::files::IniFile ini(f_->dir() / "OptFile" / "ScanPay.ini");
    ini.WriteString(bill_id_, "amt", "30.00");
    ini.WriteString(bill_id_, "sent", "2024-06-01 08:00:00");
    ini.WriteString(bill_id_, "payid", "");
  }
  std::string out;
  ASSERT_EQ(Command({"--scan-trades"}, "", out), 0) << out;
  EXPECT_NE(out.find("  " + bill_id_ + " " + bill_id_ + " 30.00 "),
            std::string::npos)
      << out;
  EXPECT_TRUE(conn_->TableExists("H_C_ScanRelease"));
  EXPECT_TRUE(backoffice::common::ScanTradeRecord(f_->dir()).All().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanLeaveTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return backoffice::common::testing::BackendName(
                               info.param);
                         });

}  // namespace
}  // namespace backend
