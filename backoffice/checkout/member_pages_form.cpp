// The pages of TFrm_PayBill that pay through the platforms: the member
// platform (mode 12), the online member card (mode 31) and scan-to-pay
// (mode 30).
#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "backoffice/checkout/bill_payment.h"
#include "backoffice/checkout/late_platform_calls.h"
#include "backoffice/checkout/pay_bill_form.h"
#include "backoffice/common/crypto/md5.h"
#include "backoffice/common/data/database_start.h"
#include "backoffice/common/data/privilege.h"
#include "backoffice/common/data/scan_trades.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/message_box.h"
#include "backoffice/common/host/run_log.h"
#include "backoffice/common/online/scan_release.h"
#include "platform/core/error.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/net/net_error.h"
#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"
#include "platform/text/utf8_chars.h"

namespace backoffice::checkout {

using common::kErrorCaption;
using common::kInfoCaption;
using common::LocalStamp;
using common::SilentAbort;
using platform::money::FormatMoney2;
using platform::money::Money;

namespace {

constexpr int kKeyEnter = 13;
// Payment mode numbers, used as the rows' PayMode and as the modes OpenMemberPage takes. Rows of
// mode 34 are removed along with 31, but this file never books one.
constexpr int kModeMemberPlatform = 12;
constexpr int kModeScanPay = 30;
constexpr int kModeOnlineMember = 31;
constexpr int kModeOnlinePoints = 34;
// ScanTick advances one step a second and queries on every sixth step. That gives queries at steps
// 6, 12, 18, 24, 30 and 36, then one last query once 41 seconds have passed.
constexpr int kScanSteps = 41;
constexpr std::string_view kWaiting = "等待客户响应(输入密码)";
// The page's trade was booked or closed at another counter meanwhile.
constexpr std::string_view kEndedElsewhere =
    "此笔扫码收款已由其他款台处理,请重新进入结账.";

// A platform's answer that nobody waited for is stored on its trade in up to
// this many tries, this far apart, each allowed kLateStoreTime.
constexpr int kLateStoreAttempts = 5;
// Slept between store attempts. Together with the attempt count and kLateStoreTime, it goes into
// the time limit SendScanDc78 gives the request's thread.
constexpr std::chrono::seconds kLateStorePause{2};

// A line of the day's payment log; the log never stops a payment.
void WritePayLog(const std::string& app_dir,
                 std::chrono::system_clock::time_point now,
                 const std::string& line) {
  // The line is prefixed with the local time and written to a file named by the local day, so each
  // day has its own Pay_ file.
  try {
    common::WriteRunLog(app_dir,
                        LocalStamp(now, "%Y-%m-%d %H:%M:%S") + ":" + line,
                        "Pay_" + LocalStamp(now, "%Y%m%d") + ".TXT");
  } catch (const std::exception&) {
  }
}

// The person left the dialog while a platform request was under way.
class PlatformWaitLeft : public std::runtime_error {
 public:
  // Once it is thrown, the form sets platform_left_, and every later scan request throws it again
  // at once.
  PlatformWaitLeft() : std::runtime_error("收款员已离开,未等到平台应答") {}
};

// A request on its own thread and what became of it.
struct PlatformCall {
  // Guards every field below; both the request's thread and the form's thread lock it.
  std::mutex mutex;
  bool done = false;
  bool left = false;  // nobody waits for it any more
  std::optional<nlohmann::json> answer;
  std::exception_ptr error;
};

// A JSON field as money (numbers and numeric texts); 0 otherwise.
Money JsonMoney(const nlohmann::json& value) {
  // Integers are whole yuan, so 5 gives 5.00. Other numbers are parsed from their JSON text, so
  // 12.5 goes through "12.5"; a parse failure gives 0.
  if (value.is_number_integer()) return Money::FromYuan(value.get<long long>());
  if (value.is_number()) {
    return platform::money::ParseMoney(value.dump()).value_or(Money());
  }
  if (value.is_string()) return MoneyOf(value.get<std::string>());
  return Money();
}

std::string JsonText(const nlohmann::json& object, std::string_view name) {
  return FieldText(object, name);
}

// The "paid" an open trade kept for its bill's next opening; nullopt when
// it kept none.
std::optional<nlohmann::json> KeptPaid(const common::ScanTrade& trade) {
  // Parsed with exceptions off. Text that is not JSON becomes a discarded value, not an object, so
  // it yields nullopt just like an unsuccessful answer.
  nlohmann::json paid = nlohmann::json::parse(trade.PaidWord, nullptr, false);
  if (!paid.is_object() || !common::Dc78Succeeded(paid)) return std::nullopt;
  return paid;
}

}  // namespace

void TFrm_PayBill::PauseBetweenAttempts() {
  // Without a pause service, attempts follow each other with no pause.
  if (services_.pause) services_.pause(std::chrono::milliseconds(200));
}

std::optional<std::string> TFrm_PayBill::AskMemberCode(
    const MemberCodeRequest& request) {
  // The verify variant adds the 获取验证码 button, carrying the action, amount and member number it
  // sends.
  TFrm_wshPsd dialog =
      request.verify
          ? TFrm_wshPsd::CreateVerify(request.action, request.amount,
                                      request.member_no, request.input_kind)
          : TFrm_wshPsd();
  dialog.caption = request.prompt;
  dialog.grpbx1 = request.prompt;
  // Input kind 3 makes the dialog an amount entry; FormShow then sets its input kind to 3 as well.
  if (request.input_kind == 3) dialog.FShowKind = 3;
  // The dialog's code request goes through this form's account and settings, on this thread.
  dialog.dc78 = [this](std::string_view name, common::NameValueList params) {
    return SendDc78(name, std::move(params));
  };
  // Masked for passwords, and always masked when the SP23 flag is on.
  dialog.FormShow(request.password || params_.flags.On("SP23"));
  // Without a member_code service, no dialog runs and the result stays unconfirmed, so nullopt is
  // returned.
  if (services_.member_code) services_.member_code(dialog);
  if (!dialog.ok()) return std::nullopt;
  return dialog.edtInput();
}

bool TFrm_PayBill::LoadDc78Account() {
  platform::db::Connection& conn = services_.conn;
  std::optional<common::Dc78Account> account;
  // Both failures are reported to the cashier here and return false, so callers only need to stop;
  // dc78_account_ keeps its old value.
  try {
    account = common::ReadDc78Account(conn);
  } catch (const std::exception& error) {
    Info("在线会员读取数据失败," + std::string(error.what()), kErrorCaption);
    return false;
  }
  if (!account) {
    Info("未设置线上ID和key.", kInfoCaption);
    return false;
  }
  dc78_account_ = *account;
  return true;
}

const common::Dc78Settings& TFrm_PayBill::Dc78Link() {
  // Read from the settings in AppDir on first use and kept for the form's life.
  if (!dc78_settings_) {
    dc78_settings_ = common::ReadDc78Settings(services_.settings.AppDir);
  }
  return *dc78_settings_;
}

nlohmann::json TFrm_PayBill::SendDc78(std::string_view name,
                                      common::NameValueList params) {
  const common::Dc78Settings& settings = Dc78Link();
  // A new client for each request, built from the settings' HTTP options.
  platform::net::HttpClient client(settings.http);
  return common::Dc78Request(client, settings, dc78_account_, name,
                             std::move(params));
}

nlohmann::json TFrm_PayBill::SendScanDc78(std::string_view name,
                                          common::NameValueList params) {
  // Once the cashier left one request, every further scan request of this form fails at once,
  // without starting a thread.
  if (platform_left_) throw PlatformWaitLeft();
  // Without a wait service, the request runs on this thread and blocks it until it ends.
  if (!platform_wait_) return SendDc78(name, std::move(params));
  // A copy, because the thread may outlive the form and its cached settings.
  common::Dc78Settings settings = Dc78Link();
  // Shared by the thread and this call; whichever lets go last frees it.
  auto call = std::make_shared<PlatformCall>();
  // The thread owns copies of all it uses: it may outlive the form.
  auto request = [call, settings, account = dc78_account_,
                  name = std::string(name), params = std::move(params),
                  app_dir = services_.settings.AppDir,
                  place = services_.settings.LocalComputer,
                  late_connection = services_.late_connection,
                  trade_no = scan_trade_no_, payid = scan_payid_]() mutable {
    std::optional<nlohmann::json> answer;
    std::exception_ptr error;
    try {
      platform::net::HttpClient client(settings.http);
      answer = common::Dc78Request(client, settings, account, name,
                                   std::move(params));
    } catch (...) {
      error = std::current_exception();
    }
    bool left = false;
    {
      // done and left are read and written under the same lock. Either the form sees done and
      // takes the answer itself, or the thread sees left and logs and stores it; an answer never
      // goes to neither.
      std::lock_guard<std::mutex> lock(call->mutex);
      call->done = true;
      call->answer = answer;
      call->error = error;
      left = call->left;
    }
    // A failed request left behind has nothing to keep, and an answer still awaited goes back
    // through call.
    if (!left || !answer) return;
    // Nobody reads it now: the day log keeps every platform answer, and the
    // trade what it says (a "paid" is booked at the bill's next opening).
    const auto log = [&app_dir](const std::string& line) {
      WritePayLog(app_dir, std::chrono::system_clock::now(), line);
    };
    log(answer->dump());
    // Stored only when there is a way to connect and the trade has a number.
    if (!late_connection || trade_no.empty()) return;
    // Each attempt opens a fresh connection. With five attempts, the fifth starts after four
    // pauses, and a failure on the fifth leaves the trade as it is.
    for (int attempt = 1;; ++attempt) {
      try {
        platform::db::Connection conn = late_connection();
        // Stamped with the database server's clock, not the local one.
        common::StoreLateScanWord(conn, trade_no, payid, name, *answer, place,
                                  conn.ServerClock());
        return;
      } catch (const std::exception& failure) {
        log("扫码收款 " + trade_no + " 的平台应答未能存入数据库 (第 " +
            std::to_string(attempt) + " 次): " + failure.what());
      }
      // The trade stays open: 停止等待 at the next opening asks again.
      if (attempt == kLateStoreAttempts) return;
      // The limit given to Run below is the connect and total time-outs plus five times the pause
      // and kLateStoreTime. So the exit's wait covers the request and every store attempt.
      std::this_thread::sleep_for(kLateStorePause);
    }
  };
  // Kept until its answer is stored, so that the program's exit waits.
  TheLatePlatformCalls().Run(
      settings.http.connect_timeout + settings.http.total_timeout +
          kLateStoreAttempts * (kLateStorePause + kLateStoreTime),
      std::move(request));
  // Set across the wait, so a ScanTick that arrives meanwhile returns at once instead of starting
  // another request.
  platform_busy_ = true;
  // The wait service gets a predicate to poll. A false return means the person left before the
  // call was done.
  const bool waited = platform_wait_([call] {
    std::lock_guard<std::mutex> lock(call->mutex);
    return call->done;
  });
  platform_busy_ = false;
  std::lock_guard<std::mutex> lock(call->mutex);
  // A call that finished just as the person left is still taken: a set done wins over the wait's
  // false.
  if (!waited && !call->done) {
    call->left = true;
    platform_left_ = true;
    throw PlatformWaitLeft();
  }
  // A request error is rethrown on the form's thread, as if the request had run here.
  if (call->error) std::rethrow_exception(call->error);
  return *call->answer;
}

void TFrm_PayBill::FillMemberLink(MemberPlatformLink& link) {
  if (wsh_settings_) link.wsh = *wsh_settings_;
  link.dc78 = Dc78Link();
  // The account is read again only when both its number and key are empty; a shop without one
  // leaves them empty.
  if (dc78_account_.ApiNo.empty() && dc78_account_.ApiKey.empty()) {
    if (const auto account = common::ReadDc78Account(services_.conn)) {
      dc78_account_ = *account;
    }
  }
  link.dc78_account = dc78_account_;
  link.clock = &services_.clock;
  // These callbacks capture this, so the link is only usable while the form lives.
  link.pause = [this] { PauseBetweenAttempts(); };
  link.app_dir = services_.settings.AppDir;
  link.ask_code = [this](const MemberCodeRequest& request) {
    return AskMemberCode(request);
  };
  link.ask = [this](const std::string& message) {
    return Ask(message, std::string(kInfoCaption));
  };
  link.inform = [this](const std::string& message) {
    Info(message, kInfoCaption);
  };
}

// Modes 12, 30 and 31 open their pages; false for the other modes.
bool TFrm_PayBill::OpenMemberPage(int mode) {
  switch (mode) {
    case kModeMemberPlatform:
      state_.page = PayPage::kMemberPlatform;
      EnableEntryPanels(false);
      // Focus goes to the card field on a fresh page, or to 确定 when the page still holds a member
      // that was read.
      Focus(state_.wsh.edtWshCode_enabled ? "edtWshCode" : "btnWshOk");
      return true;
    case kModeOnlineMember:
      state_.page = PayPage::kOnlineMember;
      EnableEntryPanels(false);
      Focus(state_.online.edtOnLineCardID_enabled ? "edtOnLineCardID"
                                                  : "btnOnLineOk");
      return true;
    case kModeScanPay:
      // Scan pay needs the platform account. If it cannot be read, the payment type goes back to
      // item 0 and the page stays closed, yet true is returned because the mode was handled.
      if (dc78_account_.ApiNo.empty() && dc78_account_.ApiKey.empty() &&
          !LoadDc78Account()) {
        state_.cmbxType = 0;
        Focus("cmbxType");
        return true;
      }
      state_.page = PayPage::kScanPay;
      EnableEntryPanels(false);
      Focus("edtScan");
      // A trade of this bill left open earlier takes the page over.
      ResumeScanTrade();
      return true;
    default:
      return false;
  }
}

// Each removed row's amount is taken off FPaidAmount_, so it stays the sum of the rows left.
void TFrm_PayBill::RemoveRows(std::initializer_list<int> modes) {
  auto& rows = state_.dstPay;
  for (auto row = rows.begin(); row != rows.end();) {
    if (std::find(modes.begin(), modes.end(), row->PayMode) != modes.end()) {
      FPaidAmount_ -= row->PayAmount;
      row = rows.erase(row);
    } else {
      ++row;
    }
  }
}

// A page booked its row: back to the payment rows, and settled at once when
// the bill is paid.
void TFrm_PayBill::AfterPagePayment(bool settle_when_paid) {
  ShowReturnAfterPage();
  state_.page = PayPage::kPayRows;
  EnableEntryPanels(true);
  RecordPayment();
  // Settled only when the paid amount equals the due amount exactly.
  if (settle_when_paid && !state_.closed &&
      FPaidAmount_ == totals_.FDueAmount) {
    btnPrintClick();
  }
}

// Member-platform page.

void TFrm_PayBill::ResetWshPage() {
  WshPageState& page = state_.wsh;
  // Back to the defaults: 读取 enabled, amounts and grid locked, no member, no current row.
  page = WshPageState();
}

void TFrm_PayBill::UnlockWshPage() {
  WshPageState& page = state_.wsh;
  // An amount field opens only when the member has a positive balance of that kind.
  page.edtWshCzje_enabled = MoneyOf(page.lbWshCzJe) > Money();
  page.edtWshJfJe_enabled = MoneyOf(page.lbWshJfJe) > Money();
  page.dbGrdWsh_enabled = true;
  page.btnWshOk_enabled = true;
  page.edtWshCode_enabled = false;
  page.btnWshRead_enabled = false;
  // Focus goes to the first open field: stored value, then points, else the coupon grid.
  Focus(page.edtWshCzje_enabled   ? "edtWshCzje"
        : page.edtWshJfJe_enabled ? "edtWshJfJe"
                                  : "dbGrdWsh");
}

void TFrm_PayBill::edtWshCodeChange(std::string_view text) {
  // Non-digits are dropped as they are typed, so "138-0013" becomes "1380013".
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  state_.wsh.edtWshCode = digits;
}

void TFrm_PayBill::btnWshReadClick() {
  RunHandler([&] {
    WshPageState& page = state_.wsh;
    std::string code(platform::text::TrimSpaces(page.edtWshCode));
    if (code.empty()) {
      Info("请输入会员卡号或者手机号.", kInfoCaption);
      return;
    }
    // A 30-digit code yields the 16 digits from its third character on; a code of any other length
    // is used as typed.
    if (code.size() == 30) code = code.substr(2, 16);  // a scanned member code
    page.edtWshCode = code;
    // A new read drops the old member's row and coupons before anything is sent.
    RemoveRows({kModeMemberPlatform});
    page.dstWsh.clear();
    page.current = -1;
    // The settings are loaded once per form; a missing cashier id takes the local one.
    if (!wsh_settings_) {
      try {
        wsh_settings_ =
            LoadWshSettings(services_.settings.AppDir, services_.conn);
        if (wsh_settings_->CashierId.empty()) {
          wsh_settings_->CashierId = local_.WshCashierId;
        }
      } catch (const platform::core::Refusal& refusal) {
        Info(refusal.what(), kInfoCaption);
        return;
      } catch (const platform::db::DbError& error) {
        Info("读取数据失败," + std::string(error.what()), kErrorCaption);
        return;
      }
    }
    const WshSettings& wsh = *wsh_settings_;
    // Disabled for the request, and enabled again below unless a member was read.
    page.btnWshRead_enabled = false;
    // Seconds since the epoch on the server clock. They are signed together with the cno pair
    // through MD5 and sent in the form.
    const std::int64_t ts = std::chrono::duration_cast<std::chrono::seconds>(
                                server_clock_->Now().time_since_epoch())
                                .count();
    const SignPairs pairs{{"cno", code}};
    const std::string sig =
        common::Md5DigestHex(common::Md5Digest(WshSigningText(pairs, wsh, ts)));
    const platform::net::FormFields form =
        WshForm(nlohmann::ordered_json{{"cno", code}}, wsh, ts, sig);
    platform::net::HttpClient client(wsh.http);
    // Retried under the default rule, with the form's pause between attempts. An empty body is
    // taken as failure, with last_error saying why.
    const CallOutcome outcome = CallWithAttempts(
        AttemptRule{}, services_.clock, [this] { PauseBetweenAttempts(); },
        [&] {
          return client.PostForm(wsh.BaseUrl + "/user/account", form).body;
        });
    bool read = false;
    try {
      if (outcome.body.empty()) {
        Info("读取会员信息失败," + outcome.last_error, kErrorCaption);
      } else {
        const nlohmann::json answer = ParseAnswer(outcome.body, "会员平台");
        // A nonzero errcode is a refusal: its errmsg is shown and the payment type goes back to
        // item 0.
        if (WshErrcode(answer) != "0") {
          Info(code + "," + JsonText(answer, "errmsg"), kInfoCaption);
          state_.cmbxType = 0;
        } else {
          const auto res = answer.find("res");
          // Only the first member of res is used. A missing or empty list is a format error, which
          // leaves through RunHandler after the catch below enables 读取 again.
          if (res == answer.end() || !res->is_array() || res->empty() ||
              !res->front().is_object()) {
            throw platform::core::FormatError("会员平台应答中没有会员");
          }
          const nlohmann::json& member = res->front();
          page.lbWshUid = JsonText(member, "uno");
          page.lbWshGuestID = JsonText(member, "uid");
          page.lbWshGuestName = JsonText(member, "name");
          // balance is divided by 100 in units, so a balance of 12345 shows as 123.45; credit is
          // taken as it comes.
          page.lbWshCzJe = FormatMoney2(Money::FromUnits(
              JsonMoney(member.value("balance", nlohmann::json())).units() /
              100));
          page.lbWshJfJe =
              FormatMoney2(JsonMoney(member.value("credit", nlohmann::json())));
          // The server's date is the first ten characters of its formatted time.
          const std::string server_day =
              platform::db::FormatDateTime(server_clock_->Now()).substr(0, 10);
          const auto coupons = member.find("coupons");
          if (coupons != member.end() && coupons->is_array()) {
            for (const nlohmann::json& group : *coupons) {
              if (!group.is_object()) continue;
              const std::string expiry = JsonText(group, "failure_time");
              // Groups are kept only while failure_time compares greater than the server's date as
              // text; an empty failure_time never does.
              if (!(expiry > server_day)) continue;
              const auto ids = group.find("coupon_ids");
              if (ids == group.end() || !ids->is_array()) continue;
              std::string product;
              const auto products = group.find("products");
              if (products != group.end() && products->is_array() &&
                  !products->empty()) {
                product = products->front().is_string()
                              ? products->front().get<std::string>()
                              : products->front().dump();
              }
              // Each id of a group becomes its own row, with the group's title, value, expiry,
              // type and first product.
              for (const nlohmann::json& id : *ids) {
                WshCoupon coupon;
                coupon.key = id.is_string() ? id.get<std::string>() : id.dump();
                coupon.Name = JsonText(group, "title");
                coupon.Values =
                    JsonMoney(group.value("deno", nlohmann::json()));
                // The received deno is kept apart; zero marks a dish coupon whose value the
                // cashier enters.
                coupon.oldValues = coupon.Values;
                coupon.Yxq = expiry;
                coupon.type = JsonText(group, "type");
                coupon.products = product;
                page.dstWsh.push_back(std::move(coupon));
              }
            }
          }
          // Sorted by id text. The sort is stable, so equal ids keep the answer's order.
          std::stable_sort(page.dstWsh.begin(), page.dstWsh.end(),
                           [](const WshCoupon& a, const WshCoupon& b) {
                             return a.key < b.key;
                           });
          read = true;
          UnlockWshPage();
          // The first row becomes current, which decides whether 券金额 can be entered.
          dstWshAfterScroll(page.dstWsh.empty() ? -1 : 0);
        }
      }
    } catch (...) {
      // Any throw enables 读取 again before leaving, so the card can be read again.
      page.btnWshRead_enabled = true;
      throw;
    }
    if (!read) page.btnWshRead_enabled = true;
  });
}

void TFrm_PayBill::dstWshAfterScroll(int row) {
  WshPageState& page = state_.wsh;
  if (row < 0 || row >= static_cast<int>(page.dstWsh.size())) {
    page.current = -1;
    page.btnWshTicketValue_enabled = false;
    return;
  }
  page.current = row;
  // Only a coupon whose received value is zero lets the cashier set its amount.
  page.btnWshTicketValue_enabled =
      page.dstWsh[static_cast<std::size_t>(row)].oldValues.IsZero();
}

void TFrm_PayBill::dbGrdWshUsedClick(int row) {
  WshPageState& page = state_.wsh;
  // Clicks before a read, or outside the list, change nothing.
  if (!page.dbGrdWsh_enabled || row < 0 ||
      row >= static_cast<int>(page.dstWsh.size())) {
    return;
  }
  dstWshAfterScroll(row);
  WshCoupon& coupon = page.dstWsh[static_cast<std::size_t>(row)];
  // Each click toggles the coupon in or out of the payment.
  coupon.Used = !coupon.Used;
}

void TFrm_PayBill::edtWshCzjeChange(std::string_view text) {
  state_.wsh.edtWshCzje = std::string(text);
}

void TFrm_PayBill::edtWshJfJeChange(std::string_view text) {
  state_.wsh.edtWshJfJe = std::string(text);
}

void TFrm_PayBill::btnWshTicketValueClick() {
  RunHandler([&] {
    WshPageState& page = state_.wsh;
    if (page.current < 0) return;
    MemberCodeRequest request;
    request.prompt = "请输入菜品券金额.";
    request.input_kind = 3;
    const std::optional<std::string> value = AskMemberCode(request);
    if (!value) return;
    WshCoupon& coupon = page.dstWsh[static_cast<std::size_t>(page.current)];
    // Checked again after the dialog on the row current at that time, so a valued coupon keeps its
    // deno.
    if (!coupon.oldValues.IsZero()) return;
    coupon.Values =
        MoneyOf(platform::money::FormatMoneyFixed(MoneyOf(*value), 2));
  });
}

void TFrm_PayBill::btnWshOkClick() {
  RunHandler([&] {
    WshPageState& page = state_.wsh;
    // Every refusal shows its message, moves the focus when a field is named, and ends the handler
    // with SilentAbort.
    const auto refuse = [&](const std::string& message, const char* focus) {
      Info(message, kInfoCaption);
      if (focus != nullptr) Focus(focus);
      throw SilentAbort();
    };
    const Money stored = MoneyOf(page.edtWshCzje);
    const Money points = MoneyOf(page.edtWshJfJe);
    if (stored < Money() || points < Money()) {
      refuse("请输入正确的付款金额.", nullptr);
    }
    if (stored > MoneyOf(page.lbWshCzJe)) {
      refuse("付款金额 大于 储值金额,请重新输入.",
             page.edtWshCzje_enabled ? "edtWshCzje" : nullptr);
    }
    if (points > MoneyOf(page.lbWshJfJe)) {
      refuse("付款金额 大于 积分金额,请重新输入.",
             page.edtWshJfJe_enabled ? "edtWshJfJe" : nullptr);
    }
    Money total = stored + points;
    for (const WshCoupon& coupon : page.dstWsh) {
      // Only ticked coupons with an id count, and a ticked coupon still at 0 or below is refused.
      if (!coupon.Used || coupon.key.empty()) continue;
      if (coupon.Values <= Money())
        refuse(coupon.Name + " 请设置券金额.", nullptr);
      total += coupon.Values;
    }
    Money existing;
    for (const PaymentGridRow& row : state_.dstPay) {
      if (row.PayMode == kModeMemberPlatform) existing += row.PayAmount;
    }
    // The rest counts this page's earlier row as unpaid, because it is replaced below. Example:
    // due 100 and paid 80, of which 30 here, gives a rest of 50.
    const Money rest = totals_.FDueAmount - FPaidAmount_ + existing;
    if (total.IsZero()) refuse("请输入付款金额,或选择代金券.", nullptr);
    if (total > rest) {
      refuse("付款金额" + FormatMoney2(total) + " 大于未付金额 " +
                 FormatMoney2(rest) + " .",
             nullptr);
    }
    RemoveRows({kModeMemberPlatform});
    PaymentGridRow row;
    row.PayMode = kModeMemberPlatform;
    row.PayModeName = "微生活";
    row.PayAmount = total;
    row.PayModeParam = 4;
    row.PayModeparamName = page.lbWshUid;
    row.Param1 = page.edtWshCode;
    row.Param2 = page.lbWshGuestName;
    state_.dstPay.push_back(std::move(row));
    FPaidAmount_ += total;
    AfterPagePayment(true);
  });
}

void TFrm_PayBill::btnWshCancelClick() {
  // With the card field still open, nothing has been read, so cancel leaves as btnCancel1Click
  // does. Otherwise it only drops the member read and its row.
  if (state_.wsh.edtWshCode_enabled) {
    btnCancel1Click();
    return;
  }
  RemoveRows({kModeMemberPlatform});
  ResetWshPage();
  Focus("edtWshCode");
}

// Online-member page.

void TFrm_PayBill::ResetOnLinePage() { state_.online = OnlinePageState(); }

void TFrm_PayBill::UnlockOnLinePage() {
  OnlinePageState& page = state_.online;
  page.edtOnLineCzJe_enabled = MoneyOf(page.lbOnlineCzje) > Money();
  // Points are usable only with the SWx12 flag on.
  page.edtOnLineJfje_enabled =
      params_.flags.On("SWx12") && MoneyOf(page.lbOnLineJfje) > Money();
  page.edtOnLineCardID_enabled = false;
  page.dbGrdOnLineTicket_enabled = true;
  page.btnOnLineOk_enabled = true;
  Focus(page.edtOnLineCzJe_enabled   ? "edtOnLineCzJe"
        : page.edtOnLineJfje_enabled ? "edtOnLineJfje"
                                     : "dbGrdOnLineTicket");
}

void TFrm_PayBill::edtOnLineCardIDChange(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  state_.online.edtOnLineCardID = digits;
}

void TFrm_PayBill::btnOnLineReadClick() {
  RunHandler([&] {
    OnlinePageState& page = state_.online;
    const std::string typed = page.edtOnLineCardID;
    if (platform::text::TrimSpaces(typed).empty()) {
      Info("请输入会员卡号或者手机号.", kInfoCaption);
      return;
    }
    // Mode 34 rows go too, whenever the card is read or cancelled.
    RemoveRows({kModeOnlineMember, kModeOnlinePoints});
    page.dstOnLineTicket.clear();
    // LoadDc78Account reports its own failure.
    if (!LoadDc78Account()) return;
    page.btnOnLineRead_enabled = false;
    std::optional<nlohmann::json> found;
    bool refused = false;
    // Each attempt asks by card number, then by phone. A refusal on both sets found and refused; a
    // thrown request leaves found unset for the next attempt.
    const CallOutcome outcome = CallWithAttempts(
        AttemptRule{}, services_.clock, [this] { PauseBetweenAttempts(); },
        [&]() -> std::string {
          common::NameValueList by_card;
          by_card.Add("mbno=" + typed);
          by_card.Add("getlist=1");
          nlohmann::json answer = SendDc78("mb_check", by_card);
          if (!common::Dc78Succeeded(answer)) {
            common::NameValueList by_phone;
            by_phone.Add("phone=" + typed);
            by_phone.Add("getlist=1");
            answer = SendDc78("mb_check", by_phone);
            if (!common::Dc78Succeeded(answer)) {
              refused = true;
              found = answer;
              return "refused";
            }
            // Found by phone: the field now shows the card number the platform gave.
            page.edtOnLineCardID = JsonText(answer, "mbno");
          }
          found = answer;
          return "found";
        });
    // Enabled for every outcome below; a successful read disables it again further on.
    page.btnOnLineRead_enabled = true;
    if (!found) {
      Info("读取会员信息失败," + outcome.last_error, kErrorCaption);
      return;
    }
    if (refused) {
      Info("卡" + typed + "错误," + JsonText(*found, "info"), kErrorCaption);
      Focus("edtOnLineCardID");
      return;
    }
    // Only state "1" is usable; any other state is refused as a stopped or void card.
    if (JsonText(*found, "state") != "1") {
      Info("卡" + typed + "错误,卡已被停用或者作废.", kErrorCaption);
      Focus("edtOnLineCardID");
      return;
    }
    page.lbOnLineid = JsonText(*found, "id");
    page.lbOnLineGuestName = JsonText(*found, "name");
    page.lbOnLineGuestPhone = JsonText(*found, "phone");
    page.lbOnlineCzje = JsonText(*found, "balance");
    page.lbOnLineJfje = JsonText(*found, "points");
    const std::string server = JsonText(*found, "server_time");
    // A server_time of the form "YYYY-MM-DD…" becomes "YYYYMMDD" by character positions. Shorter
    // text gives an empty day, which keeps every coupon.
    const std::string server_day =
        server.size() >= 10
            ? server.substr(0, 4) + server.substr(5, 2) + server.substr(8, 2)
            : std::string();
    const auto colist = found->find("colist");
    if (colist != found->end() && colist->is_array()) {
      for (const nlohmann::json& item : *colist) {
        if (!item.is_object()) continue;
        const std::string vdate = JsonText(item, "vdate");
        // The last valid day is read from characters 10 to 17 of vdate. A shorter vdate gives an
        // empty day, which compares below any server day and drops the coupon.
        const std::string last_day =
            vdate.size() >= 17 ? vdate.substr(9, 8) : std::string();
        // Two YYYYMMDD days compared as text, so a coupon valid through today is kept.
        if (last_day < server_day) continue;
        OnlineCoupon coupon;
        coupon.name = JsonText(item, "name");
        coupon.coid = JsonText(item, "coid");
        coupon.cono = JsonText(item, "cono");
        coupon.cash = JsonMoney(item.value("cash", nlohmann::json()));
        coupon.requireamt =
            JsonMoney(item.value("requireamt", nlohmann::json()));
        coupon.info = JsonText(item, "info");
        coupon.yxq = last_day;
        page.dstOnLineTicket.push_back(std::move(coupon));
      }
    }
    page.btnOnLineRead_enabled = false;
    UnlockOnLinePage();
  });
}

void TFrm_PayBill::dbGrdOnLineTicketUsedClick(int row) {
  OnlinePageState& page = state_.online;
  if (!page.dbGrdOnLineTicket_enabled || row < 0 ||
      row >= static_cast<int>(page.dstOnLineTicket.size())) {
    return;
  }
  OnlineCoupon& coupon = page.dstOnLineTicket[static_cast<std::size_t>(row)];
  coupon.Used = !coupon.Used;
}

void TFrm_PayBill::edtOnLineCzJeChange(std::string_view text) {
  state_.online.edtOnLineCzJe = std::string(text);
}

void TFrm_PayBill::edtOnLineJfjeChange(std::string_view text) {
  state_.online.edtOnLineJfje = std::string(text);
}

void TFrm_PayBill::btnOnLineOkClick() {
  RunHandler([&] {
    OnlinePageState& page = state_.online;
    const Money stored = MoneyOf(page.edtOnLineCzJe);
    const Money points = MoneyOf(page.edtOnLineJfje);
    if (stored < Money() || points < Money()) {
      Info("请输入正确的付款金额.", kInfoCaption);
      return;
    }
    if (stored > MoneyOf(page.lbOnlineCzje)) {
      Info("付款金额 大于 储值金额,请重新输入.", kInfoCaption);
      if (page.edtOnLineCzJe_enabled) Focus("edtOnLineCzJe");
      return;
    }
    if (points > MoneyOf(page.lbOnLineJfje)) {
      Info("付款金额 大于 积分金额,请重新输入.", kInfoCaption);
      if (page.edtOnLineJfje_enabled) Focus("edtOnLineJfje");
      return;
    }
    std::string ids;
    Money coupons;
    for (const OnlineCoupon& coupon : page.dstOnLineTicket) {
      if (!coupon.Used || coupon.coid.empty()) continue;
      // Ids are joined by commas in list order, so coupons a and b give "a,b".
      ids = ids.empty() ? coupon.coid : ids + "," + coupon.coid;
      coupons += coupon.cash;
    }
    const Money total = stored + points + coupons;
    if (total.IsZero()) {
      Info("请输入付款金额,或选择代金券.", kInfoCaption);
      return;
    }
    Money existing;
    for (const PaymentGridRow& row : state_.dstPay) {
      if (row.PayMode == kModeOnlineMember) existing += row.PayAmount;
    }
    const Money rest = totals_.FDueAmount - FPaidAmount_ + existing;
    if (total > rest) {
      Info("付款金额" + FormatMoney2(total) + " 大于未付金额 " +
               FormatMoney2(rest) + " .",
           kInfoCaption);
      return;
    }
    // The split is kept on the page, for use apart from the row's single total.
    page.FOnLineStoredAmount = stored;
    page.FOnLinePointsAmount = points;
    page.FOnLineCouponAmount = coupons;
    page.FOnLineCouponIDs = ids;
    page.FOnLineTotal = total;
    RemoveRows({kModeOnlineMember});
    PaymentGridRow row;
    row.PayMode = kModeOnlineMember;
    row.PayModeName = "线上储值";
    row.PayAmount = total;
    row.PayModeParam = 6;
    row.PayModeparamName = page.lbOnLineGuestName;
    row.Param1 = page.edtOnLineCardID;
    row.Param2 = page.lbOnLineid;
    state_.dstPay.push_back(std::move(row));
    FPaidAmount_ += total;
    AfterPagePayment(true);
  });
}

void TFrm_PayBill::btnOnLineCancelClick() {
  if (state_.online.edtOnLineCardID_enabled) {
    btnCancel1Click();
    return;
  }
  RemoveRows({kModeOnlineMember, kModeOnlinePoints});
  ResetOnLinePage();
  Focus("edtOnLineCardID");
}

// Scan-to-pay page.

void TFrm_PayBill::edtScanChange(std::string_view text) {
  ScanPageState& page = state_.scan;
  page.edtScan = std::string(text);
  // Typing does not enable 确定 while a paid answer waits to be stored or the field is locked.
  if (!scan_unsaved_ && page.edtScan_enabled) {
    page.btnScanOk_enabled = !platform::text::TrimSpaces(text).empty();
  }
}

void TFrm_PayBill::edtScanKeyDown(int key) {
  if (key == kKeyEnter &&
      !platform::text::TrimSpaces(state_.scan.edtScan).empty()) {
    btnScanOkClick();
  }
}

void TFrm_PayBill::ScanLog(const nlohmann::json& answer) {
  WritePayLog(services_.settings.AppDir, services_.clock.Now(), answer.dump());
}

std::string TFrm_PayBill::ScanFailureText(const std::exception& error) const {
  return common::ErrorTextForCashier(error, services_.settings.AppDir);
}

bool TFrm_PayBill::ScanTradeOpen() const {
  // A trade is open while 停止等待 shows or a paid answer is still unstored.
  return state_.scan.btnScanStop_visible || scan_unsaved_.has_value();
}

std::string TFrm_PayBill::ScanHoldText() const {
  if (scan_unsaved_) return UnsavedScanText();
  return state_.scan.waiting ? "正在等待客户付款,请先按停止等待."
                             : state_.scan.lbOptInfo;
}

void TFrm_PayBill::ScanFail(std::string text, bool clear_code) {
  // Runs first, while scan_trade_no_ still names the trade to end.
  EndScanTradeUnpaid();  // refused, closed, or never reached the platform
  ScanPageState& page = state_.scan;
  page.waiting = false;
  page.btnScanStop_visible = false;
  page.btnScanRelease_visible = false;
  state_.table_while_held = false;
  page.lbOptInfo = std::move(text);
  page.edtScan_enabled = true;
  page.btnScanCancel_enabled = true;
  if (clear_code) page.edtScan.clear();
  page.btnScanOk_enabled = !platform::text::TrimSpaces(page.edtScan).empty();
  Focus("edtScan");
}

void TFrm_PayBill::btnScanOkClick() {
  ScanPageState& page = state_.scan;
  if (!page.btnScanOk_enabled) return;  // a second Enter during a payment
  if (scan_unsaved_) {
    // Paid at the platform, not yet stored: store it, never charge again.
    const nlohmann::json answer = *scan_unsaved_;
    ScanBook(answer);
    return;
  }
  page.lbOptInfo = "付款信息";
  page.btnScanOk_enabled = false;
  page.btnScanCancel_enabled = false;
  page.edtScan_enabled = false;
  // Each charge starts with no payid, state or trade number, so nothing of an earlier try names
  // this one.
  scan_payid_.clear();
  scan_state_.clear();
  scan_trade_no_.clear();
  bool charge_sent = false;
  try {
    // The amount charged is the pay field's value to two decimals. scan_amount_ is parsed back
    // from that same text, so the amount booked equals the amount sent.
    const std::string amount =
        platform::money::FormatMoneyFixed(MoneyOf(state_.edtPayMoney), 2);
    // Checked before the trade is recorded, so a missing address fails with no trade opened.
    common::RequireDc78Address(Dc78Link());
    scan_amount_ = MoneyOf(amount);
    try {
      RecordScanTrade();
    } catch (const platform::core::Refusal& refusal) {
      return ScanFail(std::string("收款失败,") + refusal.what(), false);
    } catch (const std::exception& error) {
      // Unrecorded, a charge whose answer is lost could be charged again
      // and its bill settled another way: it does not leave.
      return ScanFail("收款失败,扫码收款记录无法保存," + ScanFailureText(error),
                      false);
    }
    common::NameValueList params;
    params.Add("table=" + state_.edtTable);
    params.Add("bzid=" + scan_trade_no_);  // this trade's own number
    params.Add("amt=" + amount);
    params.Add("auth_code=" + page.edtScan);
    // From here on, a failure may mean the platform received the charge.
    charge_sent = true;
    page.lbOptInfo = "正在连接平台,按 Esc 可离开此单...";
    const nlohmann::json answer = SendScanDc78("cash_code_pay", params);
    ScanLog(answer);
    // An answer without a status lands in the catch below with charge_sent set, so the outcome
    // counts as unknown.
    if (!answer.contains("status")) {
      throw platform::core::FormatError("平台应答缺少收款结果");
    }
    // Before success is judged, the answer must name this trade; an answer naming another trade
    // throws, which again makes the outcome unknown.
    TakeScanPayid(answer);
    if (common::Dc78Succeeded(answer)) return ScanBook(answer);
    const std::string info = JsonText(answer, "info");
    if (!answer.contains("state")) {
      return ScanFail("收款失败" + (info.empty() ? "" : ", " + info), true);
    }
    scan_state_ = JsonText(answer, "state");
    const std::string upper = platform::text::ToUpperAscii(scan_state_);
    // WAIT and RETRY, in any case, mean the customer is still paying. Any other state is a refusal
    // and clears the code.
    if (upper != "WAIT" && upper != "RETRY") {
      return ScanFail(
          "收款失败,平台状态 " + scan_state_ + (info.empty() ? "" : "," + info),
          true);
    }
    page.waiting = true;
    page.btnScanStop_visible = true;
    page.btnScanRelease_visible = false;
    page.lbOptInfo = std::string(kWaiting);
    // The wait starts at step 0, and the immediate ScanTick takes step 1 at once.
    scan_step_ = 0;
    scan_wait_start_ = services_.clock.Steady();
    ScanTick();
  } catch (const std::exception& error) {
    // Only NetNotReached proves the charge never arrived; any other failure after sending makes
    // the outcome unknown.
    const bool reached =
        charge_sent &&
        dynamic_cast<const platform::net::NetNotReached*>(&error) == nullptr;
    if (!reached) return ScanFail("收款失败," + ScanFailureText(error), false);
    // The charge reached the platform, its answer did not: the customer may
    // have paid, so the code is never charged again until the platform
    // says what became of it.
    ScanOutcomeUnknown(ScanFailureText(error));
  }
}

void TFrm_PayBill::ScanOutcomeUnknown(std::string_view why) {
  ScanLeftOpen("支付结果未知," + std::string(why) + ",请按停止等待确认," +
               ScanTradeRef());
}

std::string TFrm_PayBill::ScanTradeRef() const {
  // The payid names the trade once the platform has given one; before that, the trade number does.
  return scan_payid_.empty() ? "交易号 " + scan_trade_no_
                             : "付款号 " + scan_payid_;
}

void TFrm_PayBill::TakeScanPayid(const nlohmann::json& answer) {
  const std::string named = JsonText(answer, "payid");
  // kOther means the answer's names speak of a trade other than this one.
  if (common::Dc78AnswerNames(answer, scan_trade_no_, scan_payid_) ==
      common::Dc78Named::kOther) {
    throw platform::core::FormatError(
        "平台应答的是另一笔交易," + (named.empty()
                                         ? "交易号 " + JsonText(answer, "bzid")
                                         : "付款号 " + named));
  }
  // Nothing new to take: no payid, or the one already known.
  if (named.empty() || named == scan_payid_) return;
  // Another trade's word (one the bill booked already) says nothing of this
  // one.
  if (const auto holder = common::ScanPayIDHolder(services_.conn, FBillID_,
                                                  named, scan_trade_no_)) {
    throw platform::core::FormatError("平台应答的是已入账的交易,付款号 " +
                                      named + " (账单 " + *holder + ")");
  }
  // A new payid is kept and noted on the trade record, so later queries and closings can send it.
  scan_payid_ = named;
  NoteScanPayid();
}

void TFrm_PayBill::ScanQuery() {
  common::NameValueList params;
  if (!scan_payid_.empty()) params.Add("payid=" + scan_payid_);
  // The trade's own merchant number names it alone, also before the
  // platform has named it.
  params.Add("bzid=" + scan_trade_no_);
  // Cleared first, so a thrown or unusable query leaves it false; it is set only after the answer
  // passed the checks.
  scan_answered_ = false;
  const nlohmann::json answer = SendScanDc78("cash_pay_query", params);
  ScanLog(answer);
  if (!answer.contains("status")) {
    throw platform::core::FormatError("平台应答缺少收款结果");
  }
  // An end is final only when the answer names this trade, by its merchant
  // number or the payid the platform gave it before: a refused query (a
  // bad signature, an unknown number) names none and counts as no answer.
  if (!common::Dc78Succeeded(answer) && answer.contains("state")) {
    const std::string upper =
        platform::text::ToUpperAscii(JsonText(answer, "state"));
    const bool names_ours =
        common::Dc78AnswerNames(answer, scan_trade_no_, scan_payid_) ==
        common::Dc78Named::kOurs;
    // WAIT and RETRY pass even when unnamed, since they end nothing.
    if (upper != "WAIT" && upper != "RETRY" && !names_ours) {
      throw platform::core::FormatError("平台应答未指明本交易");
    }
  }
  scan_answered_ = true;
  TakeScanPayid(answer);
  if (answer.contains("state")) scan_state_ = JsonText(answer, "state");
  // A success books at once; any other answer only updates scan_state_ for the caller to judge.
  if (common::Dc78Succeeded(answer)) ScanBook(answer);
}

// Step n of the wait is due n-1 seconds after it began; after the last step
// one more second passes, then a last query decides.
void TFrm_PayBill::ScanTick() {
  ScanPageState& page = state_.scan;
  if (platform_busy_) return;  // a tick while the view waits for a request
  try {
    // The loop catches up, so a late tick runs every step already due, each of which may query.
    while (page.waiting) {
      const auto elapsed = services_.clock.Steady() - scan_wait_start_;
      if (scan_step_ < kScanSteps) {
        if (elapsed < std::chrono::seconds(scan_step_)) return;
        ++scan_step_;
        // The dots cycle with the step: step 7 shows one dot, and step 12 none and queries.
        page.lbOptInfo =
            std::string(kWaiting) +
            std::string(static_cast<std::size_t>(scan_step_ % 6), '.');
        if (scan_step_ % 6 == 0) ScanQuery();
        continue;
      }
      // After step 41, the last query waits until 41 seconds have passed.
      if (elapsed < std::chrono::seconds(kScanSteps)) return;
      ScanQuery();
      // A paid answer booked the trade and ended the wait.
      if (!page.waiting) return;
      // The customer did not confirm in time: the trade is closed at the
      // platform, so that it cannot complete unbooked later.
      page.waiting = false;
      const std::string timed_out =
          "收款失败,请确认是否客户输入密码超期,平台状态 " + scan_state_ + "," +
          ScanTradeRef();
      // A trade the platform already ended needs no closing.
      if (ScanTradeEnded()) return ScanFail(timed_out, true);
      return ScanClose(timed_out);
    }
  } catch (const std::exception& error) {
    // The platform's word is missing: the trade may still complete.
    ScanOutcomeUnknown(ScanFailureText(error));
  }
}

void TFrm_PayBill::btnScanStopClick() {
  ScanPageState& page = state_.scan;
  if (!page.btnScanStop_visible) return;
  page.waiting = false;
  page.btnScanRelease_visible = false;
  page.lbOptInfo = "正在询问平台,按 Esc 可离开此单...";
  // The database comes first: another counter may have booked or closed the trade, or a late
  // answer stored a payment.
  if (ScanTradeEndedElsewhere()) return;
  if (ScanSettledByQuery()) return;
  // Reached only while the platform still reports the trade as open or gave no word.
  ScanClose("已停止等待,交易已撤销," + ScanTradeRef());
}

bool TFrm_PayBill::ScanSettledByQuery() {
  try {
    ScanQuery();  // a payment the customer made meanwhile is booked
  } catch (const std::exception&) {  // the platform's last state decides
  }
  // 停止等待 gone means the query ended the page's trade, booked or otherwise.
  if (!state_.scan.btnScanStop_visible) return true;
  // A state still open, or none after a failed query, leaves the decision to the caller.
  if (!ScanTradeEnded()) return false;
  ScanFail("收款失败,平台状态 " + scan_state_ + "," + ScanTradeRef(), true);
  return true;
}

bool TFrm_PayBill::ScanTradeEndedElsewhere() {
  if (scan_trade_no_.empty()) return false;
  std::optional<nlohmann::json> paid;
  try {
    const std::optional<common::ScanTrade> trade =
        common::FindScanTrade(services_.conn, scan_trade_no_);
    if (!trade) return false;
    // An open trade is handed over only when it kept a successful paid answer; otherwise the page
    // goes on with it.
    if (trade->TradeState == common::ScanTradeState::kOpen) {
      // A "paid" stored since the page read the trade (an answer that came
      // after a cashier left): booked now, never closed or released.
      paid = KeptPaid(*trade);
      if (!paid) return false;
      scan_payid_ = trade->PayID;
    }
  } catch (const std::exception&) {  // the platform's word decides
    return false;
  }
  if (paid) {
    ScanBook(*paid);
    return true;
  }
  scan_trade_no_.clear();  // no longer this page's
  ScanFail(std::string(kEndedElsewhere), true);
  return true;
}

void TFrm_PayBill::ScanClose(const std::string& closed_text) {
  // Another counter that asked meanwhile may have booked it: a paid trade is
  // never closed.
  if (ScanTradeEndedElsewhere()) return;
  std::string why;
  try {
    common::NameValueList params;
    if (!scan_payid_.empty()) params.Add("payid=" + scan_payid_);
    params.Add("bzid=" + scan_trade_no_);
    const nlohmann::json answer = SendScanDc78("cash_cancel_pay", params);
    ScanLog(answer);
    // Closed only when the platform says so of this very trade.
    TakeScanPayid(answer);
    // Only a success closes the page's trade; anything else falls through to a query.
    if (common::Dc78Succeeded(answer)) return ScanFail(closed_text, true);
    why = JsonText(answer, "info");
  } catch (const std::exception& error) {
    why = ScanFailureText(error);
  }
  // Not closed: the customer may have paid just now, or the trade ended by
  // itself; the platform's word decides, and without it the trade stays open.
  if (ScanSettledByQuery()) return;
  ScanLeftOpen("交易未能撤销,请再按停止等待," + ScanTradeRef() +
               (why.empty() ? "" : "," + why));
}

void TFrm_PayBill::ScanLeftOpen(std::string text) {
  ScanPageState& page = state_.scan;
  page.waiting = false;
  page.btnScanStop_visible = true;
  // 释放 is not offered once the cashier left a request, since every further platform question would
  // fail at once.
  page.btnScanRelease_visible = !platform_left_;
  state_.table_while_held = state_.edtTable_enabled;
  page.lbOptInfo = std::move(text);
  page.edtScan_enabled = false;
  page.btnScanOk_enabled = false;
  page.btnScanCancel_enabled = false;
  Focus("btnScanStop");
}

bool TFrm_PayBill::ScanTradeEnded() const {
  const std::string upper = platform::text::ToUpperAscii(scan_state_);
  // An empty state counts as not ended, so a trade the platform never described is never taken as
  // over.
  return !scan_state_.empty() && upper != "WAIT" && upper != "RETRY";
}

std::string TFrm_PayBill::UnsavedScanText() const {
  return "收款成功但保存失败, " + ScanTradeRef();
}

void TFrm_PayBill::ScanBook(const nlohmann::json& answer) {
  ScanPageState& page = state_.scan;
  page.waiting = false;
  page.btnScanStop_visible = false;
  const Money amount = scan_amount_;
  const std::string type = JsonText(answer, "type");
  // WX, in any case, books as mode 4, and any other type as mode 9, each under its configured
  // name.
  const bool wechat = platform::text::ToUpperAscii(type) == "WX";
  PaymentGridRow row;
  row.PayMode = wechat ? 4 : 9;
  row.PayModeName =
      wechat ? pay_modes_.FPayModeName4 : pay_modes_.FPayModeName9;
  row.PayAmount = amount;
  row.PayModeParam = kModeScanPay;
  row.PayModeparamName = JsonText(answer, "trid");
  row.Param1 = type;
  if (answer.contains("buyer_id")) row.Param2 = JsonText(answer, "buyer_id");
  row.Remark = scan_payid_;
  row.YF = 1;
  platform::db::Connection& conn = services_.conn;
  try {
    const auto bill = conn.QueryFirst(
        "SELECT Hall_ID, Table_ID FROM H_C_BillInfo WHERE Bill_ID = ?",
        {FBillID_});
    BillPaymentRow payment;
    payment.Bill_ID = FBillID_;
    if (bill) {
      payment.Hall_ID = static_cast<int>(bill->AsInt("Hall_ID"));
      payment.Table_ID = bill->AsText("Table_ID");
    }
    payment.CounterComputer_ID = counter_.CounterID;
    payment.Waiter_ID = services_.settings.CashierID;
    payment.PayTime = server_clock_->Now();
    payment.PayAmount = row.PayAmount;
    payment.PayMode = row.PayMode;
    payment.PayModeName = row.PayModeName;
    payment.PayModeParam = row.PayModeParam;
    payment.PayModeparamName = row.PayModeparamName;
    payment.Param1 = row.Param1;
    payment.Param2 = row.Param2;
    payment.Remark = row.Remark;
    // The row's index follows the rows shown, so with two rows it becomes 3.
    payment.IndexID = static_cast<int>(state_.dstPay.size()) + 1;
    payment.YF = 1;
    payment.pan = "Scan";
    // The row and the trade's end in one transaction: a trade is booked
    // once, whatever counter asks about it.
    platform::db::Transaction transaction(conn);
    // One claim per platform trade: a handheld settlement claiming it at
    // the same time waits for this booking, and this one for its claim.
    conn.LockTableExclusive("H_C_CodePayUse");
    // EndScanTrade refusing to end the trade as booked means it is no longer this page's to book,
    // so the payment is not booked twice.
    if (!scan_trade_no_.empty() &&
        !common::EndScanTrade(conn, scan_trade_no_,
                              common::ScanTradeState::kBooked, scan_payid_)) {
      transaction.Rollback();
      scan_unsaved_.reset();
      const std::string trade_no = scan_trade_no_;
      scan_trade_no_.clear();  // ended elsewhere: no longer this page's
      // A released trade found paid is recorded as such and the cashier warned; otherwise the
      // trade ended elsewhere.
      if (ScanPaidAfterRelease(trade_no, answer)) return;
      return ScanFail(std::string(kEndedElsewhere), true);
    }
    // A payid that another booking already holds is not booked again.
    if (const auto holder = common::ScanPayIDHolder(conn, FBillID_, scan_payid_,
                                                    scan_trade_no_)) {
      transaction.Rollback();
      scan_unsaved_.reset();
      const std::string booked = scan_payid_;
      scan_payid_.clear();  // another trade's: this one's word is missing
      return ScanOutcomeUnknown("平台应答的是已入账的交易,付款号 " + booked +
                                " (账单 " + *holder + ")");
    }
    InsertBillPayment(conn, payment);
    transaction.Commit();
  } catch (const std::exception&) {
    // Paid, but not stored: the page stays locked; 确定 stores it again.
    scan_unsaved_ = answer;
    page.lbOptInfo = UnsavedScanText();
    page.edtScan_enabled = false;
    page.btnScanCancel_enabled = false;
    page.btnScanOk_enabled = true;
    page.btnScanRelease_visible = false;
    return;
  }
  // Booked: the trade leaves the page, and the page returns to its defaults after the row is
  // added.
  scan_unsaved_.reset();
  scan_trade_no_.clear();
  state_.table_while_held = false;
  state_.dstPay.push_back(std::move(row));
  FPaidAmount_ += amount;
  state_.scan = ScanPageState();
  // The pay and change fields restart at 0.00 for the rest of the bill.
  state_.edtPayMoney = "0.00";
  state_.edtReturnMoney = "0.00";
  state_.page = PayPage::kPayRows;
  EnableEntryPanels(true);
  RecordPayment();
  if (!state_.closed && FPaidAmount_ == totals_.FDueAmount) btnPrintClick();
}

bool TFrm_PayBill::ScanPaidAfterRelease(const std::string& trade_no,
                                        const nlohmann::json& answer) {
  platform::db::Connection& conn = services_.conn;
  const std::optional<common::ScanTrade> trade =
      common::FindScanTrade(conn, trade_no);
  // Only a released trade can be paid after release; otherwise false is returned, and the caller
  // treats the trade as ended elsewhere.
  if (!trade || trade->TradeState != common::ScanTradeState::kReleased) {
    return false;
  }
  if (!common::RecordLateScanPaid(conn, trade_no, scan_payid_,
                                  JsonText(answer, "trid"),
                                  server_clock_->Now())) {
    return false;
  }
  const std::optional<common::ScanRelease> release =
      common::FindScanRelease(conn, trade_no);
  const std::string text = common::LateScanPaidText(*release);
  ScanFail(text, true);
  Info(text, kInfoCaption);
  return true;
}

void TFrm_PayBill::btnScanReleaseClick() {
  ScanPageState& page = state_.scan;
  // Refused while waiting, while a paid answer is unstored, or when the page holds no trade.
  if (!page.btnScanRelease_visible || page.waiting || scan_unsaved_ ||
      scan_trade_no_.empty()) {
    return;
  }
  RunHandler([&] {
    platform::db::Connection& conn = services_.conn;
    const std::string& who = services_.settings.CashierID;
    // The right is checked for the cashier logged in, before anything is asked.
    if (!common::HasPrivilege(conn, who, common::kScanReleaseModule,
                              common::kScanReleaseRight)) {
      Info("您没有释放扫码收款的权限 (权限 SMSF),请由有此权限的人员操作.",
           kInfoCaption);
      return;
    }
    const std::optional<std::string> reason = services_.prompts.Input(
        "释放扫码收款",
        "扫码收款 " + FormatMoney2(scan_amount_) + " (交易号 " +
            scan_trade_no_ +
            ") 平台无应答.释放后此单可另行收款,若平台日后报已付款,须对照平台"
            "账单退款.释放原因:",
        "");
    if (!reason) return;
    // A reason HoldsNothingToRead finds empty is refused.
    if (platform::text::HoldsNothingToRead(*reason)) {
      Info("请输入释放原因.", kInfoCaption);
      return;
    }
    // The platform's word first: a trade it answers for needs no release.
    page.lbOptInfo = "正在询问平台,按 Esc 可离开此单...";
    // A trade that the database or the platform settles needs no release.
    if (ScanTradeEndedElsewhere() || ScanSettledByQuery()) return;
    if (platform_left_) return;  // the person left during the question
    const std::string state = platform::text::ToUpperAscii(scan_state_);
    // Only a platform that answered WAIT or RETRY blocks the release; an unanswered query lets it
    // go ahead.
    if (scan_answered_ && (state == "WAIT" || state == "RETRY")) {
      ScanLeftOpen("平台报客户仍在支付中,请稍后按停止等待," + ScanTradeRef());
      return;
    }
    common::ScanRelease release;
    try {
      release = common::ReleaseScanTrade(conn, scan_trade_no_, who, *reason,
                                         services_.settings.LocalComputer,
                                         server_clock_->Now());
    } catch (const platform::core::Refusal& refusal) {
      // A refusal from ReleaseScanTrade leaves the trade held on the page.
      Info(refusal.what(), kInfoCaption);
      return;
    }
    scan_trade_no_.clear();  // released: no longer this page's
    scan_payid_.clear();
    ScanFail("已释放扫码收款 " + FormatMoney2(release.PayAmount) + " (交易号 " +
                 release.Trade_No + "),此单可另行收款.",
             true);
  });
}

void TFrm_PayBill::RecordScanTrade() {
  const common::ScanTrade trade =
      common::OpenScanTrade(services_.conn, FBillID_, scan_amount_,
                            server_clock_->Now(), counter_.CounterID);
  // The number OpenScanTrade made is what the charge sends as bzid.
  scan_trade_no_ = trade.Trade_No;
}

void TFrm_PayBill::NoteScanPayid() {
  if (scan_payid_.empty() || scan_trade_no_.empty()) return;
  try {
    common::NoteScanTradePayID(services_.conn, scan_trade_no_, scan_payid_);
  } catch (const std::exception&) {  // its own merchant number still names it
  }
}

// Ends the trade as closed, and a false result is ignored.
void TFrm_PayBill::EndScanTradeUnpaid() {
  if (scan_trade_no_.empty()) return;
  try {
    (void)common::EndScanTrade(services_.conn, scan_trade_no_,
                               common::ScanTradeState::kClosed, scan_payid_);
  } catch (const std::exception&) {
    // Left open, the bill's next checkout asks the platform once more.
  }
  // Cleared in every case, so the page no longer holds the trade.
  scan_trade_no_.clear();
}

void TFrm_PayBill::AdoptFolderScanTrades() {
  try {
    (void)common::AdoptFolderScanTrades(services_.conn,
                                        services_.settings.AppDir,
                                        services_.settings.LocalComputer);
  } catch (const std::exception&) {  // kept in the folder until it can go
  }
}

void TFrm_PayBill::LeaveScanPage() {
  state_.table_while_held = false;
  // With an open trade, only the page's hold is dropped; its database record is left as it is, for
  // ResumeScanTrade at the bill's next opening.
  if (!ScanTradeOpen()) return;
  state_.scan = ScanPageState();
  scan_trade_no_.clear();
  scan_payid_.clear();
  scan_state_.clear();
  scan_unsaved_.reset();
  state_.page = PayPage::kPayRows;
  state_.cmbxType = 0;
  EnableEntryPanels(true);
}

void TFrm_PayBill::ResumeScanTrade() {
  // A trade the page already holds is not read again.
  if (ScanTradeOpen()) return;
  const std::optional<common::ScanTrade> trade =
      common::FindOpenScanTrade(services_.conn, FBillID_);
  if (!trade) return;
  scan_trade_no_ = trade->Trade_No;
  scan_payid_ = trade->PayID;
  scan_amount_ = trade->PayAmount;
  scan_state_.clear();
  // The platform said "paid" when nobody waited for it: booked now, once.
  const std::optional<nlohmann::json> paid = KeptPaid(*trade);
  // The bill is held on the scan page, whichever mode the cashier meant.
  state_.scan = ScanPageState();
  state_.page = PayPage::kScanPay;
  // The payment type becomes the last item whose index is scan pay.
  for (std::size_t i = 0; i < pay_modes_.items.size(); ++i) {
    if (pay_modes_.items[i].PaymentIndex == kModeScanPay) {
      state_.cmbxType = static_cast<int>(i);
    }
  }
  EnableEntryPanels(false);
  // A kept paid answer is booked now, before any platform question.
  if (paid) return ScanBook(*paid);
  if (dc78_account_.ApiNo.empty() && dc78_account_.ApiKey.empty()) {
    (void)LoadDc78Account();  // says so when the shop has no account
  }
  // With no kept answer, the outcome is unknown, and the page stays locked until 停止等待 gets the
  // platform's word.
  ScanOutcomeUnknown(
      "上次收款 " + FormatMoney2(trade->PayAmount) + " 于 " +
      platform::db::FormatDateTime(
          std::chrono::floor<std::chrono::seconds>(trade->SentTime)) +
      " 发出后未得到结果");
}

}  // namespace backoffice::checkout
