/*
 * Finds a member for a collection in three ways: from the fixed byte columns of an RF card, from a
 * member platform's /user/account answer, or from a DC78 service's mb_check, tried by card number
 * and then by phone. Each lookup returns a MemberAnswer; a refusal carries only a message and a
 * caption, and the online lookups turn caught exceptions into such refusals too. The JSON helpers
 * accept values written either as strings or as numbers. Their results fill the member's ids,
 * name, balance and VIP flag, and for DC78 the expiry date and the discount ratio from the
 * member's rights.
 */
#include "backoffice/summary/collect_member.h"

#include <nlohmann/json.hpp>

#include "backoffice/common/data/system_params.h"
#include "backoffice/common/online/dc78_request.h"
#include "backoffice/common/online/member_platform.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace backoffice::summary {

using platform::money::Money;

namespace {

constexpr const char* kErrorCaption = "错误信息";
constexpr const char* kInfoCaption = "提示信息.";
constexpr const char* kReadFailed = "读取会员信息失败,";

std::string Trimmed(std::string_view text) {
  return std::string(platform::text::TrimSpaces(text));
}

// Characters `first` (1-based) to `last` of `text`, as far as it reaches.
std::string Chars(std::string_view text, std::size_t first, std::size_t last) {
  // `first` counts from 1; substr clamps the count to the end, so Chars("ABCDEFGH", 7, 14) gives
  // "GH".
  if (first > text.size()) return "";
  return std::string(text.substr(first - 1, last - first + 1));
}

// A member's value as text: strings as they are, numbers as written.
std::string JsonText(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return "";
  if (found->is_string()) return found->get<std::string>();
  // Non-string values are dumped as JSON, e.g. 1234 gives "1234" and true gives "true".
  return found->dump();
}

// A member's value as a whole number; `fallback` when it is none.
int JsonInt(const nlohmann::json& object, const char* key, int fallback) {
  const auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (found->is_number_integer()) return found->get<int>();
  // A fractional number is truncated toward zero, e.g. 2.9 gives 2.
  if (found->is_number()) return static_cast<int>(found->get<double>());
  if (found->is_string()) {
    const std::string text = Trimmed(found->get<std::string>());
    try {
      std::size_t used = 0;
      const int value = std::stoi(text, &used);
      // Only a trimmed text that parses entirely is taken: "12" gives 12, while "12abc" or text
      // out of int range gives the fallback.
      if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

// A member's value as money (a number or a numeric text); nullopt when it
// is none.
std::optional<Money> JsonMoney(const nlohmann::json& object, const char* key) {
  const std::string text = Trimmed(JsonText(object, key));
  if (text.empty()) return std::nullopt;
  return platform::money::ParseMoney(text);
}

// The answer keeps its default-constructed fields; only the message and the caption are set.
MemberAnswer Refused(std::string message, const char* caption) {
  MemberAnswer answer;
  answer.message = std::move(message);
  answer.caption = caption;
  return answer;
}

std::string DayOf(platform::db::DateTime time) {
  // The first ten characters of the formatted time, compared as text with the member's expiry
  // date.
  return platform::db::FormatDateTime(time).substr(0, 10);
}

}  // namespace

MemberAnswer MemberOfRfCard(const RfMemberCard& card) {
  MemberAnswer answer;
  answer.found = true;
  answer.CardID = card.RfCardNo;
  // The card's text is GBK; its columns count bytes.
  const auto text = [](std::string bytes) {
    return platform::text::FromGbk(
        platform::text::GbkText::FromBytes(Trimmed(bytes)));
  };
  // The guest id is bytes 1 to 8 of the guest block, the VIP flag is byte 13 of the VIP block, and
  // the name is bytes 7 to 14 of the member block.
  answer.GuestID = text(Chars(card.RfGuestBlock, 1, 8));
  answer.IsVip = Trimmed(Chars(card.RfVipBlock, 13, 13)) == "1";
  answer.GuestName = text(Chars(card.RfMemberBlock, 7, 14));
  answer.shown_guest_id = answer.GuestID;
  return answer;
}

std::string PlatformMemberCode(std::string_view code) {
  const std::string trimmed = Trimmed(code);
  // A 30-character code yields its 16 characters from the third on; any other code is used trimmed
  // as it is.
  if (trimmed.size() == 30) return trimmed.substr(2, 16);
  return trimmed;
}

MemberAnswer LookUpPlatformMember(const std::filesystem::path& app_dir,
                                  platform::db::Connection& conn,
                                  std::string_view code,
                                  platform::db::DateTime server_now,
                                  const platform::core::Clock& clock) {
  const common::MemberPlatformSetup setup =
      common::ReadMemberPlatformAccount(app_dir, conn);
  if (!setup.account) {
    // The error caption is kept only when the setup gives exactly that caption; any other caption
    // becomes the info caption.
    return Refused(setup.refusal, setup.caption == kErrorCaption
                                      ? kErrorCaption
                                      : kInfoCaption);
  }
  const common::MemberPlatformAccount& account = *setup.account;
  const std::string cno(code);
  const std::string ts = common::MemberPlatformTimestamp(server_now);
  std::string last_error;
  std::optional<std::string> reply;
  try {
    platform::net::HttpClient client(account.http);
    reply = common::MemberPlatformPost(
        client, account, "/user/account",
        common::MemberPlatformFields(account, cno, ts), last_error, clock);
  } catch (const std::exception& error) {
    // Failures building the client or posting end here, so the reply stays empty and the refusal
    // below carries this text.
    last_error = error.what();
  }
  if (!reply) return Refused(kReadFailed + last_error, kErrorCaption);
  const nlohmann::json answer =
      nlohmann::json::parse(*reply, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) {
    return Refused(std::string(kReadFailed) + "answer is not JSON",
                   kErrorCaption);
  }
  // A missing errcode reads as -1 and counts as a failure.
  if (JsonInt(answer, "errcode", -1) != 0) {
    return Refused(cno + "," + JsonText(answer, "errmsg"), kErrorCaption);
  }
  const auto res = answer.find("res");
  if (res == answer.end() || !res->is_array() || res->empty() ||
      !res->front().is_object()) {
    return Refused(std::string(kReadFailed) + "no member in the answer",
                   kErrorCaption);
  }
  const nlohmann::json& member = res->front();
  MemberAnswer found;
  found.found = true;
  found.CardID = cno;
  found.GuestID = JsonText(member, "uid");
  found.GuestName = JsonText(member, "name");
  found.shown_guest_id = JsonText(member, "uno");
  // The platform counts in hundredths.
  const Money balance = platform::money::MulDiv(
      JsonMoney(member, "balance").value_or(Money()), 1, 100);
  found.balance = balance;
  const std::string grade =
      platform::text::ToUpperAscii(JsonText(member, "gradeName"));
  // Every member is VIP when AllUseVipPrice is set; otherwise a grade name containing VIP in any
  // case follows UseVipPrice, and any other grade also needs a balance above zero.
  if (account.AllUseVipPrice) {
    found.IsVip = true;
  } else if (grade.find("VIP") != std::string::npos) {
    found.IsVip = account.UseVipPrice;
  } else {
    found.IsVip = account.UseVipPrice && balance > Money();
  }
  return found;
}

MemberAnswer LookUpDc78Member(const std::filesystem::path& app_dir,
                              platform::db::Connection& conn,
                              std::string_view code,
                              platform::db::DateTime server_now, bool swx17) {
  std::optional<common::Dc78Account> account;
  try {
    account = common::ReadDc78Account(conn);
  } catch (const std::exception& error) {
    return Refused(std::string("打开数据失败,") + error.what(), kErrorCaption);
  }
  if (!account) return Refused("未设置微信会员信息.", kInfoCaption);
  const std::string cno(code);
  try {
    const common::Dc78Settings settings = common::ReadDc78Settings(app_dir);
    platform::net::HttpClient client(settings.http);
    const auto check = [&](const char* key) {
      common::NameValueList params;
      params.Add(std::string(key) + "=" + cno);
      return common::Dc78Request(client, settings, *account, "mb_check",
                                 std::move(params));
    };
    bool by_phone = false;
    // The first try is by card number; only when it fails is the same code tried as a phone
    // number, and by_phone then picks the wording of an expiry refusal.
    nlohmann::json answer = check("mbno");
    if (!common::Dc78Succeeded(answer)) {
      answer = check("phone");
      by_phone = true;
      if (!common::Dc78Succeeded(answer)) {
        return Refused(cno + "," + JsonText(answer, "info"), kErrorCaption);
      }
    }
    // A missing state reads as 0, so it is refused as stopped or void.
    if (JsonInt(answer, "state", 0) != 1) {
      return Refused(cno + "," + "会员卡已停用或者作废.", kErrorCaption);
    }
    const std::string expiry = Trimmed(JsonText(answer, "expiry_date"));
    // An empty expiry never refuses; otherwise the dates are compared as text against the server's
    // day.
    if (!expiry.empty() && expiry < DayOf(server_now)) {
      return Refused(by_phone ? "会员卡有效期至:" + expiry + "."
                              : "会员卡有效期至: " + expiry + " ",
                     kErrorCaption);
    }
    // The member's rights: a JSON text (or object); none is no rights.
    nlohmann::json rights = nlohmann::json::object();
    const auto right = answer.find("mb_right");
    if (right != answer.end() && right->is_object()) {
      rights = *right;
    } else if (right != answer.end() && right->is_string() &&
               !Trimmed(right->get<std::string>()).empty()) {
      // A rights text that is not a JSON object refuses the member; a missing or blank one leaves
      // the rights empty.
      rights = nlohmann::json::parse(right->get<std::string>(), nullptr,
                                     /*allow_exceptions=*/false);
      if (!rights.is_object()) {
        return Refused(std::string(kReadFailed) + "mb_right is not JSON",
                       kErrorCaption);
      }
    }
    MemberAnswer found;
    found.found = true;
    // With swx17 on, VIP needs a non-zero mc_price in the rights; with it off, every member found
    // is VIP.
    found.IsVip = swx17 ? JsonInt(rights, "mc_price", 0) != 0 : true;
    found.CardID = JsonText(answer, "mbno");
    found.GuestID = JsonText(answer, "id");
    found.GuestName = JsonText(answer, "name");
    found.shown_guest_id = found.GuestID;
    found.balance = JsonMoney(answer, "balance").value_or(Money());
    found.expiry_date = expiry;
    found.guest_info = "会员信息: " + JsonText(answer, "level_name");
    // Without a ratio, 100 is used; only another ratio, e.g. 85, is added to guest_info.
    const int ratio = JsonInt(rights, "ratio", 100);
    found.discount_rate = ratio;
    if (ratio != 100) {
      found.guest_info += ",折扣: " + std::to_string(ratio);
    }
    return found;
  } catch (const std::exception& error) {
    // Any exception from the settings, the HTTP client or a request ends as a read-failed refusal.
    return Refused(kReadFailed + std::string(error.what()), kErrorCaption);
  }
}

}  // namespace backoffice::summary
