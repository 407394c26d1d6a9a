// The member platforms' part of a settlement: the deal of a member-platform
// payment (mode 12: deal number, preview before the transaction, commit
// inside it), the debit of an online member card (mode 31, mb_trans inside
// the transaction), their payment rows, the points records for the outside
// upload service and, after the commit, the offer to credit points to an
// online card. Every platform call writes a run-log line before and after
// it, so that a deal whose settlement was rolled back can be found again.
// UTF-8, money in 1/10000. The connection's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/checkout/member_platform.h"
#include "backoffice/common/online/dc78_request.h"
#include "platform/core/clock.h"
#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"

namespace backoffice::checkout {

struct CheckoutBill;
struct PaymentGridRow;
struct SettlementContext;

// A question for the member code dialog.
struct MemberCodeRequest {
  std::string prompt = "请输入会员密码或验证码";
  // With the verification-code button (mb_vericode of `member_no`).
  bool verify = false;
  int action = 0;
  platform::money::Money amount;
  std::string member_no;
  int input_kind = 0;  // 3: an amount
  bool password = false;  // shown masked whatever SP23 says
};

// What the settlement needs of the platforms and the people at the counter.
struct MemberPlatformLink {
  WshSettings wsh;
  common::Dc78Settings dc78;
  common::Dc78Account dc78_account;  // H_S_WxDc; the points offer re-reads it
  const platform::core::Clock* clock = &platform::core::SystemClock::Instance();
  std::function<void()> pause;    // the 200 ms between attempts
  std::filesystem::path app_dir;  // RunLog and the wake-up files
  // The member code dialog: the text confirmed, nullopt when cancelled.
  std::function<std::optional<std::string>(const MemberCodeRequest&)> ask_code;
  // A yes/no question with the caption "提示信息.".
  std::function<bool(const std::string& message)> ask;
  // A notice with the caption "提示信息.".
  std::function<void(const std::string& message)> inform;
};

namespace internal {

// One settlement's dealings with the platforms. Throws
// platform::core::Refusal with the message the settlement fails with.
class MemberSettlement {
 public:
  MemberSettlement(const CheckoutBill& bill, const SettlementContext& context,
                   MemberPlatformLink* link);

  bool involved() const { return has_wsh_ || has_online_; }
  // Before the transaction: the deal number, the split of the member-platform
  // row, the points bases, the deal preview and the online password.
  void Prepare(platform::db::Connection& conn,
               platform::db::DateTime server_now);
  // In the transaction: the deal commit of the mode-12 row and its payment
  // rows (stored value, points, coupons).
  std::vector<PaymentGridRow> CommitDeal(const PaymentGridRow& row,
                                         platform::db::DateTime server_now);
  // In the transaction: the online debit of the mode-31 row and its rows.
  std::vector<PaymentGridRow> OnlineDebit(const PaymentGridRow& row);
  // In the transaction, after the header: the points records of a member
  // bill `header` that paid without its platform.
  void WritePointsRecords(platform::db::Connection& conn,
                          const platform::db::Row& header,
                          platform::db::DateTime server_now);
  // After the commit: the wake-up files and the points offer.
  void AfterCommit(platform::db::Connection& conn, const std::string& table);

  platform::money::Money PointsBase() const { return points_base_; }
  platform::money::Money MemberConsumeTotal() const { return consume_total_; }
  int records_written() const { return records_written_; }
  const std::string& biz_id() const { return biz_id_; }

 private:
  platform::money::Money FullPriceSubtotal(platform::db::Connection& conn);
  void Bases();
  void Preview(platform::db::Connection& conn);
  std::string PostWsh(const std::string& path, const SignPairs& pairs,
                      const nlohmann::ordered_json& body, std::int64_t ts,
                      const AttemptRule& rule);
  std::string Dc78Call(const std::string& name,
                       const std::function<common::NameValueList()>& params,
                       const AttemptRule& rule, const std::string& reference);
  void Log(const std::string& text) const;
  bool JoinsPoints(int mode) const;
  bool Adds(int mode) const;

  const CheckoutBill& bill_;
  const SettlementContext& context_;
  MemberPlatformLink* link_;
  bool has_wsh_ = false;
  bool has_online_ = false;
  platform::money::Money wsh_amount_;  // the mode-12 row's PayAmount
  platform::money::Money S_, P_, C_;
  int points_mode_ = 0;
  std::string points_name_;
  int coupon_mode_ = 0;
  std::string coupon_name_;
  std::vector<std::string> used_keys_;
  std::optional<nlohmann::ordered_json> product_;  // the product coupon
  std::string deal_number_;
  std::string biz_id_;
  std::optional<std::string> verify_code_;
  std::optional<std::string> online_password_;
  bool online_password_asked_ = false;
  platform::money::Money points_base_;
  platform::money::Money consume_total_;
  int records_written_ = 0;
};

}  // namespace internal
}  // namespace backoffice::checkout
