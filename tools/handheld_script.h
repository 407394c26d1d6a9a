// The simulator's scripts: one handheld step per line, turned into vorlink
// requests by a session that keeps what the replies told it (the waiter, the
// order counter of the login, the units of the synchronised menu). Text is
// UTF-8. One thread uses a session.
//
//   login EMP PASSWORD          check             sync
//   query KIND                  deskstate [DESK]  open DESK GUESTS
//   order DESK DISH ...         detail DESK       total DESK
//   print DESK                  pay DESK WAY=AMOUNT ...
//   raw XML
//
// DISH is CODE[xQTY][@UNIT][/TASTE,TASTE...] (quantity and unit in either
// order); a set meal is its head and its members joined by '+'
// (05001@套+02101@份+02102@份). A line that begins with '-' may be refused
// without stopping a strict run; '#' starts a comment line.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// A script line that cannot be run; the text says why.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScriptStep {
  std::string command;
  std::vector<std::string> args;
  bool may_fail = false;  // the line began with '-'
  std::string shown;      // the line as printed (the password masked)
};

// The step of `line`; nullopt for a blank or comment line. Throws ScriptError
// for an unknown command or missing arguments.
std::optional<ScriptStep> ParseScriptLine(std::string_view line);

// One dish of an order: CODE[xQTY][@UNIT][/TASTES].
struct DishSpec {
  std::string code;
  std::string quantity = "1";
  std::string unit;    // empty: the unit of the synchronised menu
  std::string tastes;  // comma-separated names or codes
};

struct OrderItem {
  DishSpec dish;
  std::vector<DishSpec> members;  // not empty: `dish` is a set meal's head
};

// The items of an order line's dish tokens. Throws ScriptError for a token
// without a code, an empty quantity or an empty member.
std::vector<OrderItem> ParseOrderItems(const std::vector<std::string>& tokens);

class HandheldSession {
 public:
  // A session of the device `uid` (its UID in the gateway's registry).
  explicit HandheldSession(std::string uid);

  // The requests of `step`, in order (sync makes several). Throws
  // ScriptError when the step cannot be built yet: an order or payment
  // before a login told the order counter, or a dish whose unit neither the
  // line nor a synchronised menu gives.
  std::vector<std::string> Requests(const ScriptStep& step);

  // Takes what `reply` to `request` tells: the waiter and order counter of a
  // successful login, the dish units of a `query caip`.
  void Learn(std::string_view request, std::string_view reply);

  const std::string& waiter() const { return waiter_; }
  // The order number the next order row takes; nullopt before a login.
  std::optional<long long> next_order() const { return next_order_; }

 private:
  std::string Next();  // the next order number as text
  std::string UnitOf(const DishSpec& dish) const;

  std::string uid_;
  int seq_ = 0;
  std::string waiter_;
  std::optional<long long> next_order_;
  std::map<std::string, std::string> units_;  // dish code -> unit
};

// Whether `reply` refused a request of `step`: JudgeReply, except for a
// print, which the gateway always answers with the back-end's message as an
// error reply: it is refused unless that message says the pre-bill printed
// ("打结账单成功").
bool StepRefused(const ScriptStep& step, std::string_view reply);

// ReadableReply of `reply`, a print that printed shown as "printed: ..."
// rather than "refused: ...".
std::string ReadableStepReply(const ScriptStep& step, std::string_view reply);

}  // namespace tools
