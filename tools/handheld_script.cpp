/*
 * Turns script lines into steps, steps into vorlink request documents, and replies back into
 * session state. ParseScriptLine checks a line against kCommands and yields a ScriptStep.
 * HandheldSession::Requests turns the step into one or more builder calls, stamping each with a
 * rising seq and, for orders and payments, numbers from the login's order counter. Learn must be
 * fed each request with its reply so that later steps find the waiter, the counter and the menu
 * units. StepRefused and ReadableStepReply judge replies, and a print's error reply counts as
 * served when its message says the pre-bill printed.
 */
#include "tools/handheld_script.h"

#include <cctype>
#include <cstdlib>
#include <pugixml.hpp>
#include <utility>

#include "platform/money/money_text.h"
#include "platform/text/trim.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"

namespace tools {
namespace {

// The argument rules of one script command; ParseScriptLine rejects a line whose argument count
// falls outside [min_args, max_args] and shows `usage` in the error.
struct CommandShape {
  std::string_view name;
  std::size_t min_args;
  std::size_t max_args;  // kMany: no limit
  std::string_view usage;
};

// Large enough to stand for "no upper bound" on a line's argument count.
constexpr std::size_t kMany = 1000;

// The known commands; an unknown command's error lists every `usage` string of this table in this
// order.
constexpr CommandShape kCommands[] = {
    {"login", 2, 2, "login EMP PASSWORD"},
    {"check", 0, 0, "check"},
    {"sync", 0, 0, "sync"},
    {"query", 1, 1, "query KIND"},
    {"deskstate", 0, 1, "deskstate [DESK]"},
    {"open", 2, 2, "open DESK GUESTS"},
    {"order", 2, kMany, "order DESK DISH[xQTY][@UNIT][/TASTE,...] ..."},
    {"detail", 1, 1, "detail DESK"},
    {"total", 1, 1, "total DESK"},
    {"print", 1, 1, "print DESK"},
    {"pay", 2, kMany, "pay DESK WAY=AMOUNT ..."},
    {"raw", 1, kMany, "raw XML"},
};

// The tables a handheld fetches when it synchronises, after its
// configuration ("caipu") tells it their ages.
constexpr std::string_view kSyncKinds[] = {
    "caipu",  "caip",  "stCategory", "kouw",   "zuot",
    "ssdept", "stBom", "stUnits",    "tuidyy", "payment"};

// Splits on runs of isspace characters, so leading, trailing and repeated blanks yield no empty
// words: "  a  b " gives {"a", "b"}.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() &&
           std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
    }
    const std::size_t start = at;
    while (at < text.size() &&
           !std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
    }
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

// The white space of a script line, as C's isspace has it.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Parses one dish token; a dish code cannot contain 'x' or '@', since the first of either ends the
// code. Example "02102x2@份/不辣,少盐": the slash gives tastes "不辣,少盐", leaving "02102x2@份"; the code
// is "02102", then "x2" sets quantity "2" and "@份" sets unit "份".
DishSpec ParseDish(std::string_view token) {
  DishSpec dish;
  std::string_view head = token;
  // Everything after the first '/' is the taste list, so a taste text may itself hold 'x', '@' or
  // '/'.
  if (const std::size_t slash = token.find('/');
      slash != std::string_view::npos) {
    dish.tastes = std::string(token.substr(slash + 1));
    head = token.substr(0, slash);
  }
  // The code, then "xQTY" and "@UNIT" in either order.
  const std::size_t first = head.find_first_of("x@");
  std::string_view rest =
      first == std::string_view::npos ? std::string_view() : head.substr(first);
  head = head.substr(0, first);
  // Each pass takes one marker and the text up to the next marker; a repeated marker overwrites,
  // so "x2x3" leaves quantity "3".
  while (!rest.empty()) {
    const char marker = rest.front();
    const std::size_t next = rest.find_first_of("x@", 1);
    const std::string value(rest.substr(1, next - 1));
    if (value.empty()) {
      throw ScriptError("dish " + std::string(token) + ": nothing after " +
                        std::string(1, marker));
    }
    (marker == 'x' ? dish.quantity : dish.unit) = value;
    rest =
        next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }
  // Covers tokens that begin with a marker, such as "x2" or "@份".
  if (head.empty())
    throw ScriptError("dish " + std::string(token) + ": no dish code");
  dish.code = std::string(head);
  return dish;
}

// The root command of a request document and its data element.
struct RequestShape {
  std::string command;
  pugi::xml_node data;
};

// Parses `request` into `doc` and returns the cmd attribute of its vorlink root and its data
// child; the nodes live in `doc`, so the caller keeps the document alive while it uses them.
RequestShape ShapeOf(pugi::xml_document& doc, std::string_view request) {
  doc.load_buffer(request.data(), request.size(), pugi::parse_default,
                  pugi::encoding_utf8);
  const pugi::xml_node root = doc.child("vorlink");
  return {root.attribute("cmd").value(), root.child("data")};
}

}  // namespace

// Trims the line, then drops blank and '#' lines; a leading '-' marks the step as allowed to fail.
// Throws ScriptError for a bare '-', an unknown command, or an argument count outside the
// command's shape.
std::optional<ScriptStep> ParseScriptLine(std::string_view line) {
  line = platform::text::TrimAnyOf(line, kWhiteSpace);
  if (line.empty() || line.front() == '#') return std::nullopt;
  ScriptStep step;
  if (line.front() == '-') {
    step.may_fail = true;
    line = platform::text::TrimAnyOf(line.substr(1), kWhiteSpace);
  }
  std::vector<std::string> words = Words(line);
  if (words.empty()) throw ScriptError("a '-' without a step");
  step.command = words.front();
  const CommandShape* shape = nullptr;
  // Command names are unique in kCommands, so at most one entry matches.
  for (const CommandShape& candidate : kCommands) {
    if (candidate.name == step.command) shape = &candidate;
  }
  if (shape == nullptr) {
    std::string known;
    for (const CommandShape& candidate : kCommands) {
      known += "\n  " + std::string(candidate.usage);
    }
    throw ScriptError("unknown step '" + step.command +
                      "'; the steps are:" + known);
  }
  // raw keeps the rest of the line as a single argument with its inner blanks, since the line is
  // the request itself; the substr skips the three letters of "raw", which begin the trimmed line.
  // An empty rest leaves no argument, and the count check then refuses it.
  if (step.command == "raw") {
    const std::string_view rest =
        platform::text::TrimAnyOf(line.substr(3), kWhiteSpace);
    if (!rest.empty()) step.args.emplace_back(rest);
  } else {
    step.args.assign(words.begin() + 1, words.end());
  }
  if (step.args.size() < shape->min_args ||
      step.args.size() > shape->max_args) {
    throw ScriptError("usage: " + std::string(shape->usage));
  }
  // The shown text is the trimmed line after any '-', so "- detail A001" becomes "-detail A001"
  // once the prefix is put back.
  step.shown = std::string(line);
  if (step.command == "login") {
    step.shown = "login " + step.args[0] + " ****";
  }
  if (step.may_fail) step.shown = "-" + step.shown;
  return step;
}

// Splits each token on '+': the first part is the dish, every later part a set-meal member. An
// empty part, as in "05001++02101" or a trailing '+', throws.
std::vector<OrderItem> ParseOrderItems(const std::vector<std::string>& tokens) {
  std::vector<OrderItem> items;
  for (const std::string& token : tokens) {
    OrderItem item;
    std::size_t start = 0;
    bool head = true;
    for (;;) {
      const std::size_t plus = token.find('+', start);
      // With no '+' left, `plus` is npos and the substr takes the rest of the token.
      const std::string_view part =
          std::string_view(token).substr(start, plus - start);
      if (part.empty()) {
        throw ScriptError("dish " + token + ": an empty set-meal member");
      }
      if (head) {
        item.dish = ParseDish(part);
        head = false;
      } else {
        item.members.push_back(ParseDish(part));
      }
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// seq_ starts at 0 and next_order_ empty, so the first request carries seq 1 and no order can be
// built before a login's reply has been learnt.
HandheldSession::HandheldSession(std::string uid) : uid_(std::move(uid)) {}

// Hands out the counter's value and advances it; a login reply with dishcount 7 makes the next
// three calls return "7", "8" and "9".
std::string HandheldSession::Next() {
  if (!next_order_) {
    throw ScriptError(
        "log in first (login EMP PASSWORD): the handheld takes its order "
        "numbers from the login");
  }
  return std::to_string((*next_order_)++);
}

// The unit written on the line wins; otherwise the unit learnt from a synchronised caip table for
// this code.
std::string HandheldSession::UnitOf(const DishSpec& dish) const {
  if (!dish.unit.empty()) return dish.unit;
  const auto found = units_.find(dish.code);
  if (found != units_.end()) return found->second;
  throw ScriptError("the unit of dish " + dish.code +
                    " is not known: synchronise the menu first (sync) or "
                    "write " +
                    dish.code + "@UNIT");
}

// Each call of `envelope` takes the next seq, so sync's check and ten queries use eleven numbers,
// while raw sends its text unchanged and takes none. Steps that throw do so before `envelope` is
// called and consume no seq.
std::vector<std::string> HandheldSession::Requests(const ScriptStep& step) {
  const auto envelope = [this] { return RequestEnvelope{uid_, ++seq_}; };
  const std::vector<std::string>& a = step.args;
  const std::string& c = step.command;
  if (c == "login") return {LoginRequest(envelope(), a[0], a[1], uid_)};
  if (c == "check") return {CheckRequest(envelope())};
  if (c == "sync") {
    std::vector<std::string> requests = {CheckRequest(envelope())};
    for (const std::string_view kind : kSyncKinds) {
      requests.push_back(QueryRequest(envelope(), kind));
    }
    return requests;
  }
  if (c == "query") return {QueryRequest(envelope(), a[0])};
  if (c == "deskstate") {
    // With no desk argument the desk child is sent empty.
    return {DeskStateRequest(envelope(), waiter_, a.empty() ? "" : a[0])};
  }
  if (c == "open") return {OpenDeskRequest(envelope(), a[0], a[1], waiter_)};
  // Builds rows in order: each item's head, then its members. A head with members is flagged as
  // the set-meal head; members are flagged as set members and priced "0".
  if (c == "order") {
    const std::vector<OrderItem> items =
        ParseOrderItems(std::vector<std::string>(a.begin() + 1, a.end()));
    std::vector<OrderRow> rows;
    const auto row_of = [this](const DishSpec& dish) {
      OrderRow row;
      row.gds = dish.code;
      row.qty = dish.quantity;
      row.unit = UnitOf(dish);
      row.tastes = dish.tastes;
      return row;
    };
    for (const OrderItem& item : items) {
      OrderRow head = row_of(item.dish);
      head.set_head = !item.members.empty();
      rows.push_back(std::move(head));
      for (const DishSpec& member : item.members) {
        OrderRow row = row_of(member);
        row.set_member = true;
        row.price = "0";
        rows.push_back(std::move(row));
      }
    }
    // Numbers only once every row could be built, so a refused line
    // leaves no gap.
    for (OrderRow& row : rows) row.uid = Next();
    return {AddDishRequest(envelope(), a[0], waiter_, rows)};
  }
  if (c == "detail" || c == "total") {
    return {DeskDetailRequest(envelope(), a[0], c == "total")};
  }
  // Each argument after the desk must be WAY=AMOUNT with a non-empty way and an amount ParseMoney
  // accepts; the amounts are summed for the bill amount, so Cash=50 and wx=38.5 send "88.5".
  if (c == "pay") {
    std::vector<PaymentRow> payments;
    platform::money::Money sum;
    for (std::size_t i = 1; i < a.size(); ++i) {
      const std::size_t equals = a[i].find('=');
      const auto amount =
          equals == std::string::npos
              ? std::nullopt
              : platform::money::ParseMoney(a[i].substr(equals + 1));
      if (!amount || equals == 0) {
        throw ScriptError("payment " + a[i] + ": write WAY=AMOUNT (Cash=88)");
      }
      sum += *amount;
      payments.push_back({a[i].substr(0, equals), a[i].substr(equals + 1)});
    }
    // A payment consumes one order number, drawn only after every payment has parsed, so a
    // malformed payment uses no number.
    const std::string order_uid = Next();
    return {PayBillRequest(envelope(), a[0], waiter_,
                           platform::money::FormatMoney(sum), order_uid,
                           payments)};
  }
  if (c == "print") return {PrintBillRequest(envelope(), a[0], waiter_)};
  if (c == "raw") return {a[0]};
  // Reached only by a command that is in kCommands but has no branch here.
  throw ScriptError("unknown step '" + c + "'");
}

// Ignores refused replies entirely. A login sets the waiter from the request's waiterid and sets
// the order counter only when the reply's dishcount is wholly a decimal number; a `query caip`
// reply maps each row's f1 and f2 codes to its trimmed f6 unit, skipping rows with a blank unit.
void HandheldSession::Learn(std::string_view request, std::string_view reply) {
  if (JudgeReply(reply).refused) return;
  pugi::xml_document request_doc;
  const RequestShape shape = ShapeOf(request_doc, request);
  if (shape.command == "login") {
    waiter_ = shape.data.child("waiterid").text().get();
    const std::string count = ReplyValue(reply, "dishcount");
    char* end = nullptr;
    const long long number = std::strtoll(count.c_str(), &end, 10);
    // An empty or non-numeric dishcount leaves any earlier counter in place.
    if (!count.empty() && end != nullptr && *end == '\0') next_order_ = number;
    return;
  }
  if (shape.command == "query" &&
      std::string_view(shape.data.child("table").text().get()) == "caip") {
    pugi::xml_document reply_doc;
    reply_doc.load_buffer(reply.data(), reply.size(), pugi::parse_default,
                          pugi::encoding_utf8);
    for (const pugi::xml_node row :
         reply_doc.child("vorlink").child("data").children("row")) {
      const std::string unit(
          platform::text::TrimAnyOf(row.attribute("f6").value(), kWhiteSpace));
      if (unit.empty()) continue;
      for (const char* key : {"f1", "f2"}) {
        const std::string code = row.attribute(key).value();
        // Later rows overwrite earlier ones for the same code.
        if (!code.empty()) units_[code] = unit;
      }
    }
  }
}

namespace {

// A print whose message says the pre-bill printed.
bool Printed(const ScriptStep& step, std::string_view reply) {
  // Only print steps get this treatment; any other command is judged by JudgeReply alone.
  if (step.command != "print") return false;
  const ReplyVerdict verdict = JudgeReply(reply);
  return verdict.describe.find("打结账单成功") != std::string::npos;
}

}  // namespace

// A print whose message reports the pre-bill as printed is never refused, whatever the reply's own
// flags say.
bool StepRefused(const ScriptStep& step, std::string_view reply) {
  return !Printed(step, reply) && JudgeReply(reply).refused;
}

// Only the first "refused: " in the text is replaced, and only for a print that printed.
std::string ReadableStepReply(const ScriptStep& step, std::string_view reply) {
  std::string text = ReadableReply(reply);
  constexpr std::string_view kRefused = "refused: ";
  const std::size_t at = text.find(kRefused);
  if (Printed(step, reply) && at != std::string::npos) {
    text.replace(at, kRefused.size(), "printed: ");
  }
  return text;
}

}  // namespace tools
