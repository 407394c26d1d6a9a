/*
 * Loopback fakes of the payment platforms for tests and benchmarks. Each ScriptedPeer runs a fake
 * HTTP server. For each request, the subclass's Read parses it, lists where it departs from the
 * expected form and checks its signature; Handle records it and answers with the next scripted
 * answer (Respond) or the signature-error answer (Refusal). Answers queued with Answer are served
 * one per request in order, and one queued with AnswerWhenReleased blocks its request until
 * Release. TestPki builds, once per process, the CA, the server certificates and the RSA key pairs
 * used for TLS and for Alipay's signatures.
 */
#include "gateway/pay/pay_peers_fake.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/crypto/digest.h"
#include "platform/crypto/rsa_signature.h"
#include "platform/text/ascii_case.h"

namespace gateway::pay::testing {
namespace {

using nlohmann::ordered_json;
using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;

// Marks a scripted Alipay member and how to sign it; never sent.
constexpr char kSignMark[] = "X-Fake-Sign: ";

// Either case counts; -1 for anything else, which PercentDecode uses to keep a stray '%' as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// '+' becomes a blank, and '%' with two hex digits becomes that byte; a decoded "%2B" stays '+',
// because the escape branch skips the blank rule: "a%2Bb+c" gives "a+b c".
std::string PercentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

// The members of a JSON object text as fields, in order; nullopt when it is
// no object of strings.
std::optional<Fields> StringMembers(std::string_view text) {
  // ordered_json keeps the members in the order they were sent, which the callers compare; one
  // number or nested member makes the whole text nullopt.
  const ordered_json object = ordered_json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  Fields fields;
  for (const auto& [name, value] : object.items()) {
    if (!value.is_string()) return std::nullopt;
    fields.emplace_back(name, value.get<std::string>());
  }
  return fields;
}

std::vector<std::string> NamesOf(const Fields& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ",") + name;
  return text;
}

// Compared as sequences, so the names and their order must both match; the problem lists both
// sequences.
void ExpectNames(const Fields& fields, const std::vector<std::string>& want,
                 const std::string& what, std::vector<std::string>& problems) {
  if (NamesOf(fields) != want) {
    problems.push_back(what + ": fields " + Joined(NamesOf(fields)) +
                       ", expected " + Joined(want));
  }
}

// Only the body is set; everything else keeps FakeHttpAnswer's defaults.
FakeHttpAnswer JsonAnswer(std::string body) {
  FakeHttpAnswer answer;
  answer.body = std::move(body);
  return answer;
}

}  // namespace

// A function-local static, built on first use and shared by every peer and test, so the keys and
// certificates are generated once.
const TestPki& TestPki::Get() {
  static const TestPki pki;
  return pki;
}

// The "peer" certificate names "ca" as its issuer argument, and ca_file returns that CA's file;
// "rogue" backs PeerTransport::kRogueTls. The shop key pair signs the engine's Alipay requests and
// the platform pair signs the fake's answers.
TestPki::TestPki() {
  openssl_.MakeCa("ca");
  openssl_.MakeServerCert("peer", "ca");
  openssl_.MakeServerCert("rogue", "");
  shop_private_key = openssl_.MakeRsaKey("shop");
  shop_public_key = openssl_.PublicKey("shop");
  platform_private_key = openssl_.MakeRsaKey("platform");
  platform_public_key = openssl_.PublicKey("platform");
}

std::filesystem::path TestPki::ca_file() const {
  return openssl_.File("ca.pem");
}

platform::net::FakeTls TestPki::peer_tls() const {
  return {openssl_.File("peer.pem"), openssl_.File("peer-key.pem")};
}

platform::net::FakeTls TestPki::rogue_tls() const {
  return {openssl_.File("rogue.pem"), openssl_.File("rogue-key.pem")};
}

// A SHA-1 signature of `text` with the shop key, made by the same helper that made the keys.
std::string TestPki::OpensslSignAsShop(std::string_view text) const {
  return openssl_.SignSha1("shop", text);
}

// Splits on '&' first and then on the first '=', decoding afterwards, so an escaped '&' or '='
// inside a value does not split it; order and duplicates are kept.
Fields FormDecode(std::string_view text) {
  Fields fields;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    const std::size_t equals = pair.find('=');
    fields.emplace_back(PercentDecode(pair.substr(0, equals)),
                        equals == std::string_view::npos
                            ? ""
                            : PercentDecode(pair.substr(equals + 1)));
    // A trailing '&' adds no field, "a&&b" yields an empty-named field between a and b, and a pair
    // with no '=' has an empty value.
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

// The first field of that name; "" when absent, so an absent field and an empty one look alike to
// the checks.
std::string FieldOf(const Fields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return "";
}

ScriptedPeer::ScriptedPeer(PeerTransport transport) : transport_(transport) {}

ScriptedPeer::~ScriptedPeer() = default;

void ScriptedPeer::Start() {
  std::optional<platform::net::FakeTls> tls;
  // kPlain leaves tls empty, and the server then speaks plain HTTP.
  if (transport_ == PeerTransport::kTls) tls = TestPki::Get().peer_tls();
  if (transport_ == PeerTransport::kRogueTls) tls = TestPki::Get().rogue_tls();
  // Requests go to this object's virtual Read, Respond and Refusal, so the server may start only
  // once the subclass is built, as each subclass constructor here does.
  server_ = std::make_unique<platform::net::FakeHttpServer>(
      [this](const FakeHttpRequest& request) { return Handle(request); }, tls,
      // A held answer keeps no other request waiting (Handle guards itself).
      /*concurrent_handler=*/true);
}

void ScriptedPeer::Stop() {
  // Released first so no handler is left waiting on a held answer when the server goes.
  Release();
  server_.reset();
}

void ScriptedPeer::Answer(std::string body) {
  Answer(JsonAnswer(std::move(body)));
}

void ScriptedPeer::Answer(FakeHttpAnswer answer) {
  // Queued at the back; one entry is taken per request whose signature passes, and a refused
  // request takes none.
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back({std::move(answer), false});
}

void ScriptedPeer::AnswerWhenReleased(std::string body) {
  // The request that draws this entry waits in Next until Release; holding() is true meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back({JsonAnswer(std::move(body)), true});
}

void ScriptedPeer::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // released_ is never cleared, so after one Release every held answer, queued before or after, is
  // served at once.
  released_ = true;
  released_changed_.notify_all();
}

bool ScriptedPeer::holding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holding_;
}

std::string ScriptedPeer::base_url() const { return server_->base_url(); }

std::vector<PeerRequest> ScriptedPeer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::size_t ScriptedPeer::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

std::vector<std::string> ScriptedPeer::problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

std::chrono::nanoseconds ScriptedPeer::peer_time() const {
  return server_->handler_time();
}

std::optional<FakeHttpAnswer> ScriptedPeer::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (script_.empty()) return std::nullopt;
  // Popped before the wait, so while one request is held the concurrent handler serves later
  // requests from the rest of the script.
  Scripted next = std::move(script_.front());
  script_.pop_front();
  if (next.held) {
    holding_ = true;
    // The wait gives up the lock until Release sets released_; holding_ is only changed under the
    // lock.
    released_changed_.wait(lock, [this] { return released_; });
    holding_ = false;
  }
  return std::move(next.answer);
}

FakeHttpAnswer ScriptedPeer::Respond(const PeerRequest&) {
  // The default answer; an empty script gives an error JSON, never a wait.
  return Next().value_or(JsonAnswer(R"({"error":"nothing scripted"})"));
}

FakeHttpAnswer ScriptedPeer::Handle(const FakeHttpRequest& request) {
  std::vector<std::string> problems;
  PeerRequest got = Read(request, problems);
  // Handle sets these itself after Read, over anything Read left there; Read runs outside the
  // lock.
  got.method = request.method;
  got.query = request.query();
  got.body = request.body;
  got.cookie = request.Header("Cookie");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(got);
    for (std::string& problem : problems) {
      problems_.push_back(got.path + ": " + std::move(problem));
    }
  }
  return got.signature_ok ? Respond(got) : Refusal(got);
}

// Alipay open API.

AlipayPeer::AlipayPeer(PeerTransport transport) : ScriptedPeer(transport) {
  // Started only now, once the AlipayPeer part exists.
  Start();
}

// Stopped here rather than in ScriptedPeer, so no request reaches this class's overrides after its
// part of the object is gone; the other peers do the same.
AlipayPeer::~AlipayPeer() { Stop(); }

void AlipayPeer::Reply(std::string member, Sign sign) {
  FakeHttpAnswer answer = JsonAnswer(std::move(member));
  // The mark carries the Sign as an integer; Respond reads it, wraps `member` in the method's
  // response object and signs it, and the mark itself is never sent.
  answer.headers.push_back(std::string(kSignMark) +
                           std::to_string(static_cast<int>(sign)));
  Answer(std::move(answer));
}

// Every field but "sign" whose decoded value is not empty, sorted by name then value byte-wise and
// joined as name=value with '&'; sign_type stays in. Example: b=2, a=1, sign=x, c= gives
// "a=1&b=2".
std::string AlipayPeer::SigningText(const Fields& fields) {
  Fields sorted;
  for (const auto& field : fields) {
    if (field.first != "sign" && !field.second.empty()) sorted.push_back(field);
  }
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const auto& [name, value] : sorted) {
    text += (text.empty() ? "" : "&") + name + "=" + value;
  }
  return text;
}

PeerRequest AlipayPeer::Read(const FakeHttpRequest& request,
                             std::vector<std::string>& problems) {
  PeerRequest got;
  got.path = request.path();
  got.fields = FormDecode(request.body);
  if (got.path != "/gateway.do") problems.push_back("not /gateway.do");
  if (request.method != "POST") problems.push_back("not a POST");
  if (request.Header("Content-Type") !=
      "application/x-www-form-urlencoded;charset=utf-8") {
    problems.push_back("content type " + request.Header("Content-Type"));
  }
  if (request.Header("User-Agent") != "aop-sdk-java") {
    problems.push_back("user agent " + request.Header("User-Agent"));
  }
  // Compared sorted, so any order is accepted, but the set must be exactly these nine names; a
  // repeated name also fails.
  std::vector<std::string> names = NamesOf(got.fields);
  std::sort(names.begin(), names.end());
  if (names != std::vector<std::string>{"app_id", "biz_content", "charset",
                                        "format", "method", "sign", "sign_type",
                                        "timestamp", "version"}) {
    problems.push_back("parameters " + Joined(names));
  }
  const auto expect = [&](const char* name, const char* want) {
    if (FieldOf(got.fields, name) != want) {
      problems.push_back(std::string(name) + "=" + FieldOf(got.fields, name));
    }
  };
  expect("format", "JSON");
  expect("charset", "utf-8");
  expect("sign_type", "RSA");
  expect("version", "1.0");
  const std::string biz_text = FieldOf(got.fields, "biz_content");
  // Parsed without exceptions; a text that is no JSON is discarded and fails is_object.
  const nlohmann::json biz = nlohmann::json::parse(biz_text, nullptr, false);
  if (!biz.is_object()) problems.push_back("biz_content is no JSON object");
  for (const unsigned char c : biz_text) {
    if (c >= 0x80) {
      problems.push_back("biz_content not ASCII");
      break;
    }
  }
  const std::string method = FieldOf(got.fields, "method");
  // A pay request needs all eleven members, with total_amount as a JSON number: the string "0.01"
  // is reported.
  if (method == "alipay.trade.pay" && biz.is_object()) {
    for (const char* member :
         {"extend_params", "goods_detail", "out_trade_no", "scene", "auth_code",
          "subject", "seller_id", "total_amount", "discountable_amount", "body",
          "store_id"}) {
      if (!biz.contains(member))
        problems.push_back(std::string("no ") + member);
    }
    if (!biz.value("total_amount", nlohmann::json()).is_number()) {
      problems.push_back("total_amount is not a number");
    }
  } else if (biz.is_object() && !biz.contains("trade_no") &&
             !(method == "alipay.trade.query" &&
               biz.contains("out_trade_no"))) {
    // A query names the trade by its number or by our order number.
    problems.push_back("no trade_no");
  }
  // The shop's public key checks "sign" over SigningText; a mismatch makes Handle answer with
  // Refusal, whatever problems were listed.
  got.signature_ok = platform::crypto::RsaSha1Verify(
      TestPki::Get().shop_public_key, SigningText(got.fields),
      FieldOf(got.fields, "sign"));
  return got;
}

FakeHttpAnswer AlipayPeer::Body(const PeerRequest& request,
                                const std::string& member, Sign sign) {
  // Dots become underscores to name the wrapper: "alipay.trade.pay" answers inside
  // "alipay_trade_pay_response".
  std::string name = FieldOf(request.fields, "method");
  std::replace(name.begin(), name.end(), '.', '_');
  std::string body = "{\"" + name + "_response\":" + member;
  if (sign != Sign::kMissing) {
    // The platform key signs `member` exactly as scripted; kMissing leaves "sign" out.
    std::string signature = platform::crypto::RsaSha1Sign(
                                TestPki::Get().platform_private_key, member)
                                .value();
    if (sign == Sign::kBad) {
      // Changing the eleventh character makes a signature that no longer verifies.
      signature[10] = signature[10] == 'A' ? 'B' : 'A';
    }
    body += ",\"sign\":\"" + signature + "\"";
  }
  return JsonAnswer(body + "}");
}

FakeHttpAnswer AlipayPeer::Refusal(const PeerRequest& request) {
  // The invalid-signature failure, itself signed with a good signature.
  return Body(request,
              R"({"code":"40002","msg":"Invalid Arguments",)"
              R"("sub_code":"isv.invalid-signature","sub_msg":"验签出错"})",
              Sign::kGood);
}

FakeHttpAnswer AlipayPeer::Respond(const PeerRequest& request) {
  const std::optional<FakeHttpAnswer> next = Next();
  // Without a script, a business failure that is still signed good.
  if (!next) {
    return Body(
        request,
        R"({"code":"40004","msg":"Business Failed","sub_msg":"没有脚本"})",
        Sign::kGood);
  }
  const FakeHttpAnswer& answer = *next;
  for (auto header = answer.headers.begin(); header != answer.headers.end();
       ++header) {
    // Only the first mark counts. Body builds a fresh answer, so any other headers scripted with a
    // marked answer are dropped; an unmarked answer is sent raw.
    if (header->rfind(kSignMark, 0) != 0) continue;
    const auto sign = static_cast<Sign>(
        std::stoi(header->substr(std::string_view(kSignMark).size())));
    return Body(request, answer.body, sign);
  }
  return answer;  // raw: not JSON, cut short, an error page
}

// WeChat relay.

WxRelayPeer::WxRelayPeer(PeerTransport transport, std::string sign_word,
                         std::string date)
    : ScriptedPeer(transport),
      sign_word_(std::move(sign_word)),
      date_(std::move(date)) {
  Start();
}

WxRelayPeer::~WxRelayPeer() { Stop(); }

PeerRequest WxRelayPeer::Read(const FakeHttpRequest& request,
                              std::vector<std::string>& problems) {
  PeerRequest got;
  got.path = request.path();
  // Only the refund carries a signature, so every other request counts as signed.
  got.signature_ok = true;
  // The outcome report is a GET whose query holds only goodid.
  if (got.path == "/ipadpay/wxpayfinish.do") {
    got.fields = FormDecode(request.query());
    if (request.method != "GET") problems.push_back("outcome not a GET");
    ExpectNames(got.fields, {"goodid"}, "outcome", problems);
    return got;
  }
  got.fields = FormDecode(request.body);
  if (request.method != "POST") problems.push_back("not a POST");
  // A prefix test, so a charset after the type is accepted.
  if (request.Header("Content-Type")
          .rfind("application/x-www-form-urlencoded", 0) != 0) {
    problems.push_back("content type " + request.Header("Content-Type"));
  }
  if (got.path == "/ipadpay/wxsmq.do") {
    // These nine fields in exactly this order.
    ExpectNames(got.fields,
                {"pushid", "shopid", "shopkey", "storeid", "authcode", "appid",
                 "deskname", "xiaofid", "goodinfo"},
                "charge", problems);
    // goodinfo must be an object of string members id, name, price, expiry_date and desc, in that
    // order; a number member fails as well as text that is no JSON.
    const std::optional<Fields> goods =
        StringMembers(FieldOf(got.fields, "goodinfo"));
    if (!goods) {
      problems.push_back("goodinfo is no JSON object of strings");
    } else {
      ExpectNames(*goods, {"id", "name", "price", "expiry_date", "desc"},
                  "goodinfo", problems);
    }
  } else if (got.path == "/ipadpay/wxsrefundmq.do") {
    ExpectNames(got.fields,
                {"shopid", "appid", "refundmoney", "goodid", "sign"}, "refund",
                problems);
    // The MD5 hex of the sign word, the date given at construction and refundmoney as sent,
    // concatenated; compared exactly, so the letter case must match Md5Hex's.
    got.signature_ok =
        FieldOf(got.fields, "sign") ==
        platform::crypto::Md5Hex(sign_word_ + date_ +
                                 FieldOf(got.fields, "refundmoney"));
  } else {
    // signature_ok stays true here, so an unknown path is still answered from the script.
    problems.push_back("unknown path");
  }
  return got;
}

FakeHttpAnswer WxRelayPeer::Refusal(const PeerRequest&) {
  return JsonAnswer(R"({"Result":"FAIL","Error":"签名错误"})");
}

FakeHttpAnswer WxRelayPeer::Respond(const PeerRequest&) {
  FakeHttpAnswer answer =
      Next().value_or(JsonAnswer(R"({"Result":"FAIL","Error":"没有脚本"})"));
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first such answer sets the session cookie; Handle records the Cookie header of later
  // requests. cookie_set_ is read under the mutex because handlers may run at the same time.
  if (!cookie_set_) {
    answer.headers.push_back("Set-Cookie: RELAYSESSION=s1; Path=/");
    cookie_set_ = true;
  }
  return answer;
}

// LCSW.

LcswPeer::LcswPeer(PeerTransport transport, std::string access_token)
    : ScriptedPeer(transport), access_token_(std::move(access_token)) {
  Start();
}

LcswPeer::~LcswPeer() { Stop(); }

PeerRequest LcswPeer::Read(const FakeHttpRequest& request,
                           std::vector<std::string>& problems) {
  PeerRequest got;
  got.path = request.path();
  if (request.method != "POST") problems.push_back("not a POST");
  if (request.Header("Content-Type") != "application/json;charset=utf-8") {
    problems.push_back("content type " + request.Header("Content-Type"));
  }
  // Every member must be a string; otherwise nothing more is checked and signature_ok keeps
  // PeerRequest's default.
  const std::optional<Fields> members = StringMembers(request.body);
  if (!members) {
    problems.push_back("body is no JSON object of strings");
    return got;
  }
  got.fields = *members;
  // Expected: these seven in this order, then the service's own fields, ending in key_sign.
  const std::vector<std::string> head = {
      "pay_ver",     "pay_type",       "service_id",   "merchant_no",
      "terminal_id", "terminal_trace", "terminal_time"};
  std::vector<std::string> want = head;
  std::string service;
  // Each path fixes its service_id: 010 pay, 020 query, 011 prepay, 030 refund. An unknown path
  // expects an empty service_id, so that check reports it too.
  if (got.path == "/lcsw/pay/100/barcodepay") {
    want.insert(want.end(), {"auth_no", "total_fee", "key_sign"});
    service = "010";
  } else if (got.path == "/lcsw/pay/100/query") {
    // By the platform's order id, or by the trace and time a charge whose
    // answer never came was sent with.
    if (std::any_of(
            got.fields.begin(), got.fields.end(),
            [](const auto& field) { return field.first == "pay_trace"; })) {
      // Any field named pay_trace selects this form, whatever else was sent.
      want.insert(want.end(), {"pay_trace", "pay_time", "key_sign"});
    } else {
      want.insert(want.end(), {"out_trade_no", "key_sign"});
    }
    service = "020";
  } else if (got.path == "/lcsw/pay/100/prepay") {
    want.insert(want.end(), {"total_fee", "key_sign"});
    service = "011";
  } else if (got.path == "/lcsw/pay/100/refund") {
    want.insert(want.end(), {"refund_fee", "out_trade_no", "key_sign"});
    service = "030";
  } else {
    problems.push_back("unknown path");
  }
  ExpectNames(got.fields, want, "body", problems);
  if (FieldOf(got.fields, "pay_ver") != "100") problems.push_back("pay_ver");
  if (FieldOf(got.fields, "service_id") != service) {
    problems.push_back("service_id " + FieldOf(got.fields, "service_id"));
  }
  // Signed in the order sent, not sorted, with the access token appended last; key_sign must be
  // the upper-case MD5 hex. Example: a query by order id signs
  // "pay_ver=100&...&out_trade_no=L1&access_token=" plus the token.
  std::string signing;
  for (const auto& [name, value] : got.fields) {
    if (name == "key_sign") continue;
    signing += (signing.empty() ? "" : "&") + name + "=" + value;
  }
  signing += "&access_token=" + access_token_;
  got.signature_ok =
      FieldOf(got.fields, "key_sign") ==
      platform::text::ToUpperAscii(platform::crypto::Md5Hex(signing));
  return got;
}

FakeHttpAnswer LcswPeer::Refusal(const PeerRequest&) {
  // return_code 01 with result_code 02 and the signature-error message.
  return JsonAnswer(
      R"({"return_code":"01","return_msg":"签名错误","result_code":"02"})");
}

// dc78.

Dc78Peer::Dc78Peer(PeerTransport transport, std::string key)
    : ScriptedPeer(transport), key_(std::move(key)) {
  Start();
}

Dc78Peer::~Dc78Peer() { Stop(); }

PeerRequest Dc78Peer::Read(const FakeHttpRequest& request,
                           std::vector<std::string>& problems) {
  PeerRequest got;
  const std::string path = request.path();
  // Recorded without the "/Api/" prefix; any other path is kept whole and reported.
  got.path = path.rfind("/Api/", 0) == 0 ? path.substr(5) : path;
  if (path.rfind("/Api/", 0) != 0) problems.push_back("not under /Api/");
  if (request.method != "POST") problems.push_back("not a POST");
  if (request.Header("Accept-Language") != "utf-8") {
    problems.push_back("accept language " + request.Header("Accept-Language"));
  }
  // Query pairs come first in fields, then the body's; only the query pairs are signed.
  Fields pairs = FormDecode(request.query());
  got.fields = pairs;
  for (const auto& body_field : FormDecode(request.body)) {
    got.fields.push_back(body_field);
  }
  // msg_sign must be the last query pair; without it nothing more is checked.
  if (pairs.empty() || pairs.back().first != "msg_sign") {
    problems.push_back("msg_sign is not the last pair");
    return got;
  }
  const std::string sign = pairs.back().second;
  pairs.pop_back();
  for (const char* name : {"nonce", "timestamp", "signtype", "msid"}) {
    // msid may be empty or absent, though when present it is signed like the rest.
    if (FieldOf(pairs, name).empty() && std::string(name) != "msid") {
      problems.push_back(std::string("no ") + name);
    }
  }
  if (FieldOf(pairs, "signtype") != "sha1") problems.push_back("signtype");
  // A case-blind sort by name; being stable, it keeps repeated names, or names that differ only in
  // case, in the order sent.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) {
                     return platform::text::ToLowerAscii(a.first) <
                            platform::text::ToLowerAscii(b.first);
                   });
  // name=value joined with '&', then "," and the key are appended and hashed as SHA-1 hex,
  // compared exactly with msg_sign.
  std::string signing;
  for (const auto& [name, value] : pairs) {
    signing += (signing.empty() ? "" : "&") + name + "=" + value;
  }
  got.signature_ok = sign == platform::crypto::Sha1Hex(signing + "," + key_);
  return got;
}

FakeHttpAnswer Dc78Peer::Refusal(const PeerRequest&) {
  // status 0 with state ERROR and the signature-error message.
  return JsonAnswer(R"({"status":0,"state":"ERROR","info":"签名错误"})");
}

}  // namespace gateway::pay::testing
