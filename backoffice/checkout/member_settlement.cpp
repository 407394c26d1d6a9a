/*
 * Runs the member-platform side of one checkout settlement. Prepare runs before the transaction.
 * It fixes the deal number and splits the mode-12 row into stored value S_, points P_ and a coupon
 * remainder C_. It collects the used coupon keys and the product coupon, works out the points base
 * and consumption total, posts the signed deal preview and asks for member codes. CommitDeal and
 * OnlineDebit run inside the transaction and turn each platform payment into one payment row per
 * part. WritePointsRecords queues points records, and AfterCommit drops one wake-up file per
 * record and may offer an online points credit. Later calls read the state Prepare leaves, so
 * Prepare must come first.
 */
#include "backoffice/checkout/member_settlement.h"

#include <ctime>

#include "backoffice/checkout/settlement.h"
#include "backoffice/checkout/settlement_internal.h"
#include "backoffice/checkout/wsh_deal_number.h"
#include "backoffice/common/crypto/md5.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/host/run_log.h"
#include "platform/core/error.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"

namespace backoffice::checkout::internal {

using common::LocalStamp;
using platform::core::Refusal;
using platform::db::Connection;
using platform::db::Row;
using platform::money::Money;

namespace {

// Payment modes matched in the bill's grid: 12 is the member-platform row; 31, 34 and 33 are the
// online card's stored value, points and coupon rows that OnlineDebit writes.
constexpr int kMemberPlatformMode = 12;
constexpr int kOnlineMemberMode = 31;
constexpr int kOnlinePointsMode = 34;
constexpr int kOnlineCouponMode = 33;
// Refusal text used whenever a code dialog returns nullopt, either because it was cancelled or
// because no ask_code callback is set.
constexpr std::string_view kNoCode = "未输入交易密码或客户密码.";

// Money holds 1/10000 yuan, so dividing by 100 gives hundredths, truncated toward zero: 100 yuan
// (1,000,000 units) gives 10000.
std::int64_t Cents(Money amount) { return amount.units() / 100; }
// Whole yuan, with fractions dropped: 134.25 yuan gives 134.
std::int64_t WholeUnits(Money amount) {
  return amount.units() / Money::kUnitsPerYuan;
}

// Fixed two-decimal text for query parameters and log lines, e.g. 100 yuan gives "100.00".
std::string TwoDecimals(Money amount) {
  return platform::money::FormatMoneyFixed(amount, 2);
}

// True as soon as any grid row carries the mode; several rows with the same mode still count as
// one presence.
bool HasMode(const CheckoutBill& bill, int mode) {
  for (const PaymentGridRow& row : bill.dstPay) {
    if (row.PayMode == mode) return true;
  }
  return false;
}

// Only mode, name and amount are set; the caller fills the identity fields and the MoneyParam
// balances.
PaymentGridRow PlatformRow(int mode, std::string name, Money amount) {
  PaymentGridRow row;
  row.PayMode = mode;
  row.PayModeName = std::move(name);
  row.PayAmount = amount;
  return row;
}

// Seconds since 1970 of a database time (wall-clock digits, no shift).
std::int64_t SecondsOf(platform::db::DateTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             time.time_since_epoch())
      .count();
}

}  // namespace

// The two presence flags are fixed from the grid at construction. link_ may be null, and Prepare
// refuses any bill that involves a platform when it is.
MemberSettlement::MemberSettlement(const CheckoutBill& bill,
                                   const SettlementContext& context,
                                   MemberPlatformLink* link)
    : bill_(bill),
      context_(context),
      link_(link),
      has_wsh_(HasMode(bill, kMemberPlatformMode)),
      has_online_(HasMode(bill, kOnlineMemberMode)) {}

// A mode missing from pay_ways does not join points; only JoinCumulationPoint == 1 does.
bool MemberSettlement::JoinsPoints(int mode) const {
  const PayWay* way = FindPayWay(context_.pay_ways, mode);
  return way != nullptr && way->JoinCumulationPoint == 1;
}

bool MemberSettlement::Adds(int mode) const {
  const PayWay* way = FindPayWay(context_.pay_ways, mode);
  return way == nullptr || way->AddToActualpay != 0;
}

// Appends one time-stamped line to a per-day file "wsh<YYYYMMDD>.TXT" in app_dir. Without a link,
// nothing is written.
void MemberSettlement::Log(const std::string& text) const {
  if (link_ == nullptr) return;
  const platform::core::Clock& clock = *link_->clock;
  try {
    common::WriteRunLog(
        link_->app_dir,
        LocalStamp(clock.Now(), "%Y-%m-%d %H:%M:%S") + ":" + text,
        "wsh" + LocalStamp(clock.Now(), "%Y%m%d") + ".TXT");
  } catch (const std::exception&) {  // the log never stops a settlement
  }
}

// Sums the subtotals of lines sold at their original price, then truncates to zero decimals. For
// example, lines of 12.50 and 30.00 give 42.
Money MemberSettlement::FullPriceSubtotal(Connection& conn) {
  Money full;
  for (const Row& line :
       conn.Query("SELECT Dish_Price, Dish_OriginalPrice, Dish_SubTotal FROM "
                  "H_C_BillDetail WHERE Bill_ID = ?",
                  {bill_.FBillID})) {
    if (line.AsMoney("Dish_Price") == line.AsMoney("Dish_OriginalPrice")) {
      full += line.AsMoney("Dish_SubTotal");
    }
  }
  return full.TruncatedTo(0);
}

void MemberSettlement::Prepare(Connection& conn,
                               platform::db::DateTime server_now) {
  // This guard lets every later use of link_ in the mode-12 and mode-31 paths dereference it
  // without a check.
  if (involved() && link_ == nullptr) {
    throw Refusal("会员平台付款暂不能在此结账.");
  }
  if (has_wsh_) {
    // biz_id_ is the branch id followed by the deal number; branch "01" and number "24060100001"
    // give "0124060100001". Each Prepare draws a new number, so a retried settlement never reuses
    // a deal.
    deal_number_ = NewWshBizId(conn, bill_.FBillID, server_now);
    biz_id_ = link_->wsh.BranchId + deal_number_;
    // PayOrder 2 names the points mode and PayOrder 3 the coupon mode. If a row is absent, that
    // mode stays 0 and its name stays empty.
    for (const Row& row :
         conn.Query("SELECT PayOrder, PaymentIndex, PayName FROM "
                    "H_S_VipInfPayed WHERE ID = 1")) {
      if (row.AsInt("PayOrder") == 2) {
        points_mode_ = static_cast<int>(row.AsInt("PaymentIndex"));
        points_name_ = row.AsText("PayName");
      } else if (row.AsInt("PayOrder") == 3) {
        coupon_mode_ = static_cast<int>(row.AsInt("PaymentIndex"));
        coupon_name_ = row.AsText("PayName");
      }
    }
    // If the grid holds several mode-12 rows, the last one's amount is used.
    for (const PaymentGridRow& row : bill_.dstPay) {
      if (row.PayMode == kMemberPlatformMode) wsh_amount_ = row.PayAmount;
    }
    S_ = MoneyOf(bill_.wsh.edtWshCzje);
    P_ = MoneyOf(bill_.wsh.edtWshJfJe);
    // The coupons get whatever the stored value and points leave. A row of 134.25 with S 100 and P
    // 20 gives C 14.25.
    C_ = wsh_amount_ - S_ - P_;
    // Only used coupons with a key are sent. A coupon with products becomes product_; when several
    // have products, the last one wins.
    for (const WshCoupon& coupon : bill_.wsh.dstWsh) {
      if (!coupon.Used || coupon.key.empty()) continue;
      used_keys_.push_back(coupon.key);
      if (coupon.products.empty()) continue;
      nlohmann::ordered_json product;
      product["coupons_ids"] = nlohmann::ordered_json::array({coupon.key});
      product["is_activity"] = 2;
      product["name"] = "cjq";
      product["no"] = coupon.products;
      product["num"] = 1;
      // Whole hundredths go into the JSON as integers and others as doubles: 142500 units gives
      // 1425, while 142550 units gives 1425.5.
      const std::int64_t hundredths = coupon.Values.units() / 100;
      if (coupon.Values.units() % 100 == 0) {
        product["price"] = hundredths;
      } else {
        product["price"] = static_cast<double>(coupon.Values.units()) / 100.0;
      }
      product_ = product;
    }
  }
  // Bases reads S_, P_ and C_, so it must follow the split. Preview sends consume_total_ and may
  // replace it, so it must follow Bases.
  Bases();
  if (has_wsh_) Preview(conn);
  const common::SystemFlags& flags = context_.flags;
  const OnlinePage& online = bill_.online;
  // The online password is asked only for a mode-31 row, and only when SWx16 is off or the stored
  // amount exceeds SWx16's Param2 in yuan. The row must also use stored value, or points when SP26
  // is on. With Param2 200, a 100-yuan debit is asked nothing.
  if (has_online_ &&
      (!flags.On("SWx16") ||
       online.FOnLineStoredAmount > Money::FromYuan(flags.SWx16Param2())) &&
      (online.FOnLineStoredAmount > Money() ||
       (flags.On("SP26") && online.FOnLinePointsAmount > Money()))) {
    // The flag records that the dialog was shown, so OnlineDebit adds vericode only then. A cancel
    // refuses the settlement before the transaction opens.
    online_password_asked_ = true;
    MemberCodeRequest request;
    request.verify = true;
    request.action = 1;
    request.amount = online.FOnLineStoredAmount;
    request.member_no =
        std::string(platform::text::TrimSpaces(online.edtOnLineCardID));
    request.input_kind = 1;
    online_password_ =
        link_->ask_code ? link_->ask_code(request) : std::nullopt;
    if (!online_password_) throw Refusal(std::string(kNoCode));
  }
}

// Recomputed from zero on every call. Member-platform parts add to the consumption total.
// Online-card parts add only to the points base. Other rows add to both, but only when their mode
// joins points. Rows whose mode does not join points add to neither.
void MemberSettlement::Bases() {
  points_base_ = Money();
  consume_total_ = Money();
  const auto both = [this](int mode, Money amount, bool consume) {
    // Zero or negative parts are skipped, so an unused part never reaches either total.
    if (amount <= Money()) return;
    if (consume) consume_total_ += amount;
    if (JoinsPoints(mode)) points_base_ += amount;
  };
  for (const PaymentGridRow& row : bill_.dstPay) {
    if (row.PayMode == kMemberPlatformMode) {
      both(kMemberPlatformMode, S_, true);
      both(points_mode_, P_, true);
      both(coupon_mode_, C_, true);
    } else if (row.PayMode == kOnlineMemberMode) {
      both(kOnlineMemberMode, bill_.online.FOnLineStoredAmount, false);
      both(kOnlinePointsMode, bill_.online.FOnLinePointsAmount, false);
      both(kOnlineCouponMode, bill_.online.FOnLineCouponAmount, false);
    } else if (JoinsPoints(row.PayMode)) {
      consume_total_ += row.PayAmount;
      points_base_ += row.PayAmount;
    }
  }
}

// Signs the pairs with an MD5 hex digest and builds the form. It logs the form one field per
// CRLF-separated line, then posts under the attempt rule. An empty body after all attempts becomes
// a Refusal carrying the last error.
std::string MemberSettlement::PostWsh(const std::string& path,
                                      const SignPairs& pairs,
                                      const nlohmann::ordered_json& body,
                                      std::int64_t ts,
                                      const AttemptRule& rule) {
  const WshSettings& wsh = link_->wsh;
  const std::string sig =
      common::Md5DigestHex(common::Md5Digest(WshSigningText(pairs, wsh, ts)));
  const platform::net::FormFields form = WshForm(body, wsh, ts, sig);
  std::string lines;
  for (const auto& [name, value] : form) {
    if (!lines.empty()) lines += "\r\n";
    lines += name + "=" + value;
  }
  Log(lines);
  platform::net::HttpClient client(wsh.http);
  const CallOutcome outcome = CallWithAttempts(
      rule, *link_->clock, link_->pause,
      [&] { return client.PostForm(wsh.BaseUrl + path, form).body; });
  // The answer, or its absence with the last detail, is logged before any refusal, so the log
  // shows the outcome either way.
  Log(outcome.body.empty() ? "no answer, " + outcome.last_detail
                            : outcome.body);
  if (outcome.body.empty()) throw Refusal(outcome.last_error);
  return outcome.body;
}

// Under Jffs 1, the consumption total is rebuilt from the full-price subtotal. If the points cover
// that subtotal, it is S+P+C. Otherwise it is full+S+C: with full 134, S 100, P 20 and C 14.25,
// that gives 248.25.
void MemberSettlement::Preview(Connection& conn) {
  const WshSettings& wsh = link_->wsh;
  if (wsh.Jffs == 1) {
    const Money full = FullPriceSubtotal(conn);
    consume_total_ = P_ >= full ? S_ + P_ + C_ : full + S_ + C_;
  }
  const std::int64_t ts = WallSeconds(link_->clock->Now());
  SignPairs f;
  // f holds the text pairs that are signed and j the JSON body. Fields are added to both in name
  // order, which is the order the preview test expects in req and in the signed text.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  const auto add = [&](const std::string& name, const std::string& text,
                       nlohmann::ordered_json value) {
    f.emplace_back(name, text);
    j[name] = std::move(value);
  };
  // NumberOrString sends plain integers as numbers and anything else as strings. The test shows
  // that a leading zero keeps biz_id a string.
  add("biz_id", biz_id_, NumberOrString(biz_id_));
  add("cashier_id", wsh.CashierId, NumberOrString(wsh.CashierId));
  add("cno", bill_.wsh.edtWshCode, NumberOrString(bill_.wsh.edtWshCode));
  add("consume_amount", std::to_string(Cents(consume_total_)),
      Cents(consume_total_));
  add("count_num", "1", 1);
  // In the signed pairs, coupon ids go as URL-encoded indexed names (deno_coupon_ids%5B0%5D); the
  // JSON gets one array.
  if (!used_keys_.empty()) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < used_keys_.size(); ++i) {
      f.emplace_back("deno_coupon_ids%5B" + std::to_string(i) + "%5D",
                     used_keys_[i]);
      keys.push_back(NumberOrString(used_keys_[i]));
    }
    j["deno_coupon_ids"] = keys;
  }
  // The part of the consumption paid outside the member platform: 248.25 minus a mode-12 row of
  // 134.25 gives 114.00, sent as 11400.
  const Money paid_otherwise = consume_total_ - wsh_amount_;
  add("payment_amount", std::to_string(Cents(paid_otherwise)),
      Cents(paid_otherwise));
  add("payment_mode", "1", 1);
  // Flattens the product coupon into signed pairs named products%5B0%5D%5B<member>%5D, in the
  // coupon's insertion order. coupons_ids contributes its first id; numbers are signed as their
  // JSON text, e.g. "1425".
  if (product_) {
    const std::string head = "products%5B0%5D%5B";
    for (const auto& [member, value] : product_->items()) {
      if (member == "coupons_ids") {
        f.emplace_back(head + member + "%5D%5B0%5D",
                       value[0].get<std::string>());
      } else {
        f.emplace_back(head + member + "%5D", value.is_string()
                                                  ? value.get<std::string>()
                                                  : value.dump());
      }
    }
    j["products"] = nlohmann::ordered_json::array({*product_});
  }
  add("shop_id", wsh.ShopId, NumberOrString(wsh.ShopId));
  // Stored value goes as a string of hundredths and points as a string of whole yuan, and each is
  // sent only when nonzero: S 100 gives "10000" and P 20 gives "20".
  if (!S_.IsZero()) {
    add("sub_balance", std::to_string(Cents(S_)), std::to_string(Cents(S_)));
  }
  if (!P_.IsZero()) {
    add("sub_credit", std::to_string(WholeUnits(P_)),
        std::to_string(WholeUnits(P_)));
  }
  add("uid", bill_.wsh.lbWshGuestID, NumberOrString(bill_.wsh.lbWshGuestID));
  Log("tempstr1=" + MaskedSigningText(f, wsh, ts));
  Log("tempstr3=" + j.dump());
  std::string body;
  // A transport failure keeps its text behind the preview prefix; the settlement fails before any
  // commit.
  try {
    body = PostWsh("/deal/preview", f, j, ts, AttemptRule{});
  } catch (const Refusal& none) {
    throw Refusal("交易预览失败," + std::string(none.what()));
  }
  const nlohmann::json answer = ParseAnswer(body, "会员平台");
  const std::string errcode = WshErrcode(answer);
  // Any errcode other than "0" refuses, quoting the code and errmsg, e.g. "5,无此会员".
  if (errcode != "0") {
    throw Refusal("交易预览失败," + errcode + "," +
                  FieldText(answer, "errmsg"));
  }
  // The member's code is asked only after a successful preview, and only when stored value is
  // spent, or points are spent with SP26 on. It is kept for the commit's verify_sms.
  if (S_ > Money() || (context_.flags.On("SP26") && P_ > Money())) {
    verify_code_ =
        link_->ask_code ? link_->ask_code(MemberCodeRequest{}) : std::nullopt;
    if (!verify_code_) throw Refusal(std::string(kNoCode));
  }
}

std::vector<PaymentGridRow> MemberSettlement::CommitDeal(
    const PaymentGridRow& row, platform::db::DateTime server_now) {
  // The commit's ts comes from the database server time passed in, while the preview's came from
  // the link clock.
  const std::int64_t ts = SecondsOf(server_now);
  SignPairs f{{"biz_id", biz_id_}};
  nlohmann::ordered_json j = {{"biz_id", biz_id_}};
  if (verify_code_) {
    f.emplace_back("verify_sms", *verify_code_);
    j["verify_sms"] = *verify_code_;
  }
  Log("deal commit biz_id=" + biz_id_ + " amount=" + TwoDecimals(wsh_amount_) +
      " stored=" + TwoDecimals(S_) + " points=" + TwoDecimals(P_) +
      " coupons=" + TwoDecimals(C_));
  // Only unreached attempts are repeated: a commit whose answer was lost may already have been
  // applied, so it is never sent twice.
  AttemptRule rule;
  rule.only_unreached = true;
  std::string body;
  try {
    body = PostWsh("/deal/commit", f, j, ts, rule);
  } catch (const Refusal& none) {
    Log("deal commit biz_id=" + biz_id_ + " failed");
    throw Refusal("交易提交失败," + std::string(none.what()));
  }
  const nlohmann::json answer = ParseAnswer(body, "会员平台");
  const std::string errcode = WshErrcode(answer);
  Log("deal commit biz_id=" + biz_id_ + " errcode=" + errcode);
  if (errcode != "0") {
    throw Refusal("交易提交失败," + errcode + "," +
                  FieldText(answer, "errmsg"));
  }
  // Each part becomes its own row with PayModeParam 4 and the member's uid, phone and name.
  std::vector<PaymentGridRow> rows;
  const auto fill = [&](PaymentGridRow out) {
    out.PayModeParam = 4;
    out.PayModeparamName = bill_.wsh.lbWshUid;
    out.Param1 = bill_.wsh.edtWshCode;
    out.Param2 = bill_.wsh.lbWshGuestName;
    rows.push_back(std::move(out));
  };
  if (S_ > Money()) {
    PaymentGridRow stored = PlatformRow(kMemberPlatformMode, "微储值", S_);
    stored.MoneyParam1 = MoneyOf(bill_.wsh.lbWshCzJe);
    // The balance after the deal: 500.00 before minus 100 stored value leaves 400.00. Points work
    // the same way, e.g. 30 - 20 = 10.
    stored.MoneyParam2 = stored.MoneyParam1 - S_;
    stored.Remark = row.Remark;
    fill(stored);
  }
  if (P_ > Money()) {
    PaymentGridRow points = PlatformRow(points_mode_, points_name_, P_);
    points.MoneyParam1 = MoneyOf(bill_.wsh.lbWshJfJe);
    points.MoneyParam2 = points.MoneyParam1 - P_;
    points.Remark = row.Remark;
    fill(points);
  }
  // A coupon row is written whenever keys were used, with C_ as its amount. Its Remark is
  // ";C1;{product json}" when there is a product coupon and "C1,C2" otherwise.
  if (!used_keys_.empty()) {
    PaymentGridRow coupons = PlatformRow(coupon_mode_, coupon_name_, C_);
    std::string keys;
    for (const std::string& key : used_keys_) {
      if (product_) {
        keys += ";" + key;
      } else {
        keys += (keys.empty() ? "" : ",") + key;
      }
    }
    coupons.Remark = product_ ? keys + ";" + product_->dump() : keys;
    fill(coupons);
  }
  return rows;
}

// The params builder runs again inside each attempt, so the URL from Dc78RequestUrl is rebuilt
// every time. An empty answer after all attempts refuses with the last error.
std::string MemberSettlement::Dc78Call(
    const std::string& name,
    const std::function<common::NameValueList()>& params,
    const AttemptRule& rule, const std::string& reference) {
  platform::net::HttpClient client(link_->dc78.http);
  Log(name + " " + reference);
  const CallOutcome outcome =
      CallWithAttempts(rule, *link_->clock, link_->pause, [&] {
        common::NameValueList list = params();
        const std::string url = common::Dc78RequestUrl(
            link_->dc78, link_->dc78_account, name, list);
        return client.Get(url).body;
      });
  Log(name + " " + reference + " " +
      (outcome.body.empty() ? "no answer, " + outcome.last_detail
                            : outcome.body));
  if (outcome.body.empty()) throw Refusal(outcome.last_error);
  return outcome.body;
}

std::vector<PaymentGridRow> MemberSettlement::OnlineDebit(
    const PaymentGridRow& row) {
  const OnlinePage& online = bill_.online;
  const common::SystemFlags& flags = context_.flags;
  // vericode is added only if the password dialog was shown and answered. ptamt, in whole yuan,
  // needs SWx13 on and a positive points base of at least Waitnum yuan. With SP27 on, the debit
  // must also have no coupon or points part.
  const auto params = [&] {
    common::NameValueList list;
    list.Add("action=1");
    list.Add("mbno=" + online.edtOnLineCardID);
    list.Add("amt=" + TwoDecimals(online.FOnLineStoredAmount));
    list.Add("subject=btczxf");
    list.Add("ref=" + bill_.FBillID);
    if (online_password_asked_ && online_password_) {
      list.Add("vericode=" + *online_password_);
    }
    list.Add("op=" + context_.CashierID);
    list.Add("nobonus=1");
    const bool no_other_parts = online.FOnLineCouponAmount <= Money() &&
                                online.FOnLinePointsAmount <= Money();
    const Money wait = Money::FromYuan(flags.SWx13Waitnum());
    if ((!flags.On("SP27") || no_other_parts) && flags.On("SWx13") &&
        points_base_ > Money() && points_base_ >= wait) {
      list.Add("ptamt=" + std::to_string(WholeUnits(points_base_)));
    }
    if (!online.FOnLineCouponIDs.empty()) {
      list.Add("lsco=" + online.FOnLineCouponIDs);
    }
    if (online.FOnLinePointsAmount > Money()) {
      list.Add("points=" + TwoDecimals(online.FOnLinePointsAmount));
    }
    return list;
  };
  // Up to 50 s of attempts, each repeated only when the platform was never reached, since a debit
  // must not run twice.
  AttemptRule rule;
  rule.within = std::chrono::milliseconds(50000);
  rule.only_unreached = true;
  const std::string reference =
      "ref=" + bill_.FBillID + " mbno=" + online.edtOnLineCardID +
      " amt=" + TwoDecimals(online.FOnLineStoredAmount) +
      " points=" + TwoDecimals(online.FOnLinePointsAmount) +
      " coupons=" + TwoDecimals(online.FOnLineCouponAmount);
  std::string body;
  try {
    body = Dc78Call("mb_trans", params, rule, reference);
  } catch (const Refusal& none) {
    throw Refusal("在线交易提交失败," + std::string(none.what()));
  }
  const nlohmann::json answer = ParseAnswer(body, "dc78 mb_trans");
  // A missing status is a format error rather than a refusal. A status that fails Dc78Succeeded
  // refuses with the platform's info text.
  if (!answer.contains("status")) {
    throw platform::core::FormatError("dc78 mb_trans 应答缺少 status");
  }
  if (!common::Dc78Succeeded(answer)) {
    throw Refusal("交易提交失败," + FieldText(answer, "info") + ".");
  }
  std::vector<PaymentGridRow> rows;
  // Online rows carry PayModeParam 5 and copy the grid row's identity fields. Stored value 300
  // minus a 100 debit leaves MoneyParam2 200.
  const auto fill = [&](PaymentGridRow out) {
    out.PayModeParam = 5;
    out.PayModeparamName = row.PayModeparamName;
    out.Param1 = row.Param1;
    out.Param2 = row.Param2;
    rows.push_back(std::move(out));
  };
  if (online.FOnLineStoredAmount > Money()) {
    PaymentGridRow stored =
        PlatformRow(kOnlineMemberMode, "线上储值", online.FOnLineStoredAmount);
    stored.MoneyParam1 = MoneyOf(online.lbOnlineCzje);
    stored.MoneyParam2 = stored.MoneyParam1 - stored.PayAmount;
    stored.Remark = row.Remark;
    fill(stored);
  }
  if (online.FOnLinePointsAmount > Money()) {
    PaymentGridRow points =
        PlatformRow(kOnlinePointsMode, "线上积分", online.FOnLinePointsAmount);
    points.MoneyParam1 = MoneyOf(online.lbOnLineJfje);
    points.MoneyParam2 = points.MoneyParam1 - points.PayAmount;
    points.Remark = row.Remark;
    fill(points);
  }
  if (online.FOnLineCouponAmount > Money()) {
    PaymentGridRow coupons =
        PlatformRow(kOnlineCouponMode, "线上券", online.FOnLineCouponAmount);
    coupons.Remark = online.FOnLineCouponIDs;
    fill(coupons);
  }
  return rows;
}

// Only bills with BillParameter 4 or 5 count as member bills. Records are dated by the server day
// with the time cut off.
void MemberSettlement::WritePointsRecords(Connection& conn, const Row& header,
                                          platform::db::DateTime server_now) {
  const common::SystemFlags& flags = context_.flags;
  const int card_type = static_cast<int>(header.AsInt("CardType"));
  const int parameter = static_cast<int>(header.AsInt("BillParameter"));
  const bool member_bill = parameter == 4 || parameter == 5;
  const platform::db::DateTime day =
      std::chrono::floor<std::chrono::days>(server_now);
  // Card type 4 without a mode-12 row gets a jflx 0 record once consumption exceeds jfbz yuan.
  // With no H_S_VipInf row, jfbz stays 0. Under jffs 1, consumption is first replaced by the
  // full-price subtotal.
  if (flags.On("SP16") && card_type == 4 && member_bill && !has_wsh_) {
    int jfbz = 0;
    if (const auto vip =
            conn.QueryFirst("SELECT jffs, jfbz FROM H_S_VipInf WHERE ID = 1")) {
      if (link_ != nullptr) {
        // The read jffs and jfbz are copied into the link, so later platform code sees the current
        // values.
        link_->wsh.Jffs = static_cast<int>(vip->AsInt("jffs"));
        link_->wsh.Jfbz = static_cast<int>(vip->AsInt("jfbz"));
      }
      if (vip->AsInt("jffs") == 1) consume_total_ = FullPriceSubtotal(conn);
      jfbz = static_cast<int>(vip->AsInt("jfbz"));
    }
    if (consume_total_ > Money::FromYuan(jfbz)) {
      conn.Execute(
          "INSERT INTO H_S_WshJfRecord (jflx, optDate, billid, cardID, uid, "
          "wshXfje, payComputerID, tryNums, state) VALUES (0, ?, ?, ?, ?, ?, "
          "?, 0, -1)",
          {day, bill_.FBillID, header.AsText("DstCard_ID"),
           header.AsText("Guest_ID"), consume_total_, context_.CounterID});
      ++records_written_;
    }
  }
  // Card type 5 without an online row gets a jflx 1 record when SWx13's Param1 is 1 and the points
  // base exceeds Waitnum yuan. jfje is whole yuan divided by Waitnum: 134.25 with 50 gives 2.
  const int wait = flags.SWx13Waitnum();
  if (flags.On("SWx13") && flags.SWx13Param1() == 1 && wait > 0 &&
      points_base_ > Money::FromYuan(wait) && card_type == 5 && member_bill &&
      !has_online_) {
    conn.Execute(
        "INSERT INTO H_S_WshJfRecord (jflx, optDate, billid, cardID, uid, "
        "jfxfje, jfbz, jfje, payComputerID, tryNums, state) VALUES (1, ?, ?, "
        "?, ?, ?, ?, ?, ?, 0, -1)",
        {day, bill_.FBillID, header.AsText("DstCard_ID"),
         header.AsText("Guest_ID"), points_base_, wait,
         WholeUnits(points_base_) / wait, context_.CounterID});
    ++records_written_;
  }
}

// One wake-up file is written per record, and a failed write is ignored. The points offer needs
// SWx13 with Param1 0, the mirror case of the jflx 1 record, plus a base above Waitnum yuan, no
// online row and an ask callback.
void MemberSettlement::AfterCommit(Connection& conn, const std::string& table) {
  if (link_ == nullptr) return;
  for (int i = 0; i < records_written_; ++i) {
    try {
      common::WriteCallWshFile(link_->app_dir, LocalTimeText(), "1.txt");
    } catch (const std::exception&) {  // the upload service polls anyway
    }
  }
  const common::SystemFlags& flags = context_.flags;
  const int wait = flags.SWx13Waitnum();
  if (!flags.On("SWx13") || flags.SWx13Param1() != 0 || wait <= 0 ||
      points_base_ <= Money::FromYuan(wait) || has_online_ || !link_->ask) {
    return;
  }
  if (!link_->ask(table + " 结帐完成,是否积分?")) return;
  // Without an H_S_WxDc account, the offer ends with a notice. With one, the account replaces
  // link_->dc78_account for the calls that follow.
  const auto account = common::ReadDc78Account(conn);
  if (!account) {
    if (link_->inform) link_->inform("未设置线上ID和key.");
    return;
  }
  link_->dc78_account = *account;
  // Repeats until a card is credited or the user declines to continue. Each card gets exactly one
  // attempt, and a cancelled card dialog counts as a failure with its own reason.
  for (;;) {
    MemberCodeRequest request;
    request.prompt = "请输入会员卡号";
    const std::optional<std::string> card =
        link_->ask_code ? link_->ask_code(request) : std::nullopt;
    std::string reason = "未输入会员卡号";
    if (card) {
      const auto params = [&] {
        common::NameValueList list;
        list.Add("mbno=" + *card);
        list.Add("amt=" + TwoDecimals(points_base_));
        list.Add("ref=" + bill_.FBillID);
        list.Add("op=" + context_.CashierID);
        list.Add("memo=" + bill_.FBillID);
        list.Add("totalamt=" + TwoDecimals(points_base_));
        return list;
      };
      try {
        AttemptRule once;
        once.attempts = 1;
        const nlohmann::json answer =
            ParseAnswer(Dc78Call("mb_points", params, once,
                                 "ref=" + bill_.FBillID + " mbno=" + *card +
                                     " amt=" + TwoDecimals(points_base_)),
                        "dc78 mb_points");
        if (common::Dc78Succeeded(answer)) {
          if (link_->inform) link_->inform("卡 " + *card + " 交易成功.");
          return;
        }
        reason = *card + "," + FieldText(answer, "info");
      } catch (const std::exception& error) {
        Log("mb_points " + *card + " " + error.what());
        reason = *card + "," + common::PlatformFailureText(error);
      }
    }
    if (!link_->ask("会员卡交易失败,是否继续操作【" + reason + "】")) return;
  }
}

}  // namespace backoffice::checkout::internal
