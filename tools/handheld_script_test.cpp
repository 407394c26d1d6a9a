// The simulator's script lines, the requests a session builds from them and
// the reading of replies.
#include "tools/handheld_script.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"

namespace tools {
namespace {

// The data element of a request document, kept with its document.
struct Parsed {
  // The document owns the node memory that root() and data() point into.
  pugi::xml_document doc;
  pugi::xml_node root() const { return doc.child("vorlink"); }
  pugi::xml_node data() const { return root().child("data"); }
};

// Returned through a pointer because a pugi::xml_document cannot be copied; a parse failure is
// reported as a test failure, and the empty document is still returned.
std::unique_ptr<Parsed> Parse(const std::string& xml) {
  auto parsed = std::make_unique<Parsed>();
  EXPECT_TRUE(parsed->doc.load_string(xml.c_str())) << xml;
  return parsed;
}

// The text of the data element's child at `position` (1-based), as the
// gateway reads children by position.
std::string Child(const Parsed& parsed, int position) {
  // Counts every child node, text nodes included, matching the position-based reading the tests
  // assume.
  int at = 0;
  for (const pugi::xml_node child : parsed.data().children()) {
    if (++at == position) return child.text().get();
  }
  // A marker that no real child text is expected to equal, so a missing child is told apart from
  // an empty one.
  return "<none>";
}

// On an unparsable line the test fails and an empty step is returned, so the caller can go on
// without dereferencing an empty optional.
ScriptStep Step(const std::string& line) {
  const auto step = ParseScriptLine(line);
  EXPECT_TRUE(step) << line;
  return step.value_or(ScriptStep{});
}

// A successful login reply; its dishcount 7 becomes the session's next order number.
const std::string kLoginReply =
    "<?xml version=\"1.0\" encoding=\"GBK\" ?><vorlink ack=\"0\" "
    "cmd=\"login\"><data><waiterid>0001</waiterid><code>0</code>"
    "<dishcount>7</dishcount><ScaleMid>1</ScaleMid></data></vorlink>";

// "没有台号" refused, as the gateway writes an error reply.
const std::string kRefusedReply =
    "<?xml version=\"1.0\" encoding=\"GBK\" ?><vorlink ack=\"0\" "
    "cmd=\"ack\"><data><error>errorflag</error><ackcommand>adddish"
    "</ackcommand><successful>0</successful><code/><describe>A002 "
    "未开台,请开台后操作.</describe></data></vorlink>";

// Each case gives a line and the command, arguments, may_fail flag and shown text it must yield;
// the login case checks that the password is replaced by "****" in the shown text.
TEST(ParseScriptLineTest, ReadsStepsAndMasksThePassword) {
  struct Case {
    const char* line;
    const char* command;
    std::vector<std::string> args;
    bool may_fail;
    const char* shown;
  };
  const Case cases[] = {
      {"login 0001 1234", "login", {"0001", "1234"}, false, "login 0001 ****"},
      {"  order A001 02101x2  02102/微辣 ",
       "order",
       {"A001", "02101x2", "02102/微辣"},
       false,
       "order A001 02101x2  02102/微辣"},
      // A step that may be refused without stopping a strict run.
      {"-sync", "sync", {}, true, "-sync"},
      {"- detail A001", "detail", {"A001"}, true, "-detail A001"},
      {"deskstate", "deskstate", {}, false, "deskstate"},
      {"pay A001 Cash=50 wx=38.5",
       "pay",
       {"A001", "Cash=50", "wx=38.5"},
       false,
       "pay A001 Cash=50 wx=38.5"},
      // raw keeps its blanks: the rest of the line is the request.
      {"raw <vorlink cmd=\"x\"> </vorlink>",
       "raw",
       {"<vorlink cmd=\"x\"> </vorlink>"},
       false,
       "raw <vorlink cmd=\"x\"> </vorlink>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ScriptStep step = Step(c.line);
    EXPECT_EQ(step.command, c.command);
    EXPECT_EQ(step.args, c.args);
    EXPECT_EQ(step.may_fail, c.may_fail);
    EXPECT_EQ(step.shown, c.shown);
  }
  EXPECT_FALSE(ParseScriptLine("   "));
  EXPECT_FALSE(ParseScriptLine("# a round of the demo"));
}

TEST(ParseScriptLineTest, RefusesUnknownStepsAndWrongArguments) {
  // Each line fails on a different rule: an unknown command, too few or too many arguments, a raw
  // with nothing after it, or a '-' with no step.
  for (const char* line : {"fly A001", "login 0001", "login 0001 1234 5",
                           "open A001", "order A001", "detail", "pay A001",
                           "raw", "-", "query", "print", "print A001 A002"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW((void)ParseScriptLine(line), ScriptError);
  }
}

TEST(ParseOrderItemsTest, ReadsQuantitiesUnitsTastesAndSetMeals) {
  const std::vector<OrderItem> items = ParseOrderItems(
      {"02101", "02102x2@份/不辣,少盐", "05001@套+02101+03101x2"});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].dish.code, "02101");
  EXPECT_EQ(items[0].dish.quantity, "1");
  EXPECT_TRUE(items[0].members.empty());
  EXPECT_EQ(items[1].dish.code, "02102");
  EXPECT_EQ(items[1].dish.quantity, "2");
  EXPECT_EQ(items[1].dish.unit, "份");
  EXPECT_EQ(items[1].dish.tastes, "不辣,少盐");
  EXPECT_EQ(items[2].dish.unit, "套");
  ASSERT_EQ(items[2].members.size(), 2u);
  EXPECT_EQ(items[2].members[1].code, "03101");
  EXPECT_EQ(items[2].members[1].quantity, "2");
  // "x2" and "@份" lack a code, "02101x" has nothing after its marker, and the last two have an
  // empty set-meal member.
  for (const char* token : {"x2", "02101x", "@份", "05001++02101", "05001+"}) {
    SCOPED_TRACE(token);
    EXPECT_THROW(ParseOrderItems({token}), ScriptError);
  }
}

TEST(HandheldSessionTest, OrdersOnlyAfterALoginToldTheOrderCounter) {
  HandheldSession session("HH000001");
  // The unit is on the line, so this order fails only at Next(), because no login has set the
  // counter yet.
  EXPECT_THROW(session.Requests(Step("order A001 02101@份")), ScriptError);
  const std::vector<std::string> login =
      session.Requests(Step("login 0001 1234"));
  ASSERT_EQ(login.size(), 1u);
  const auto parsed = Parse(login[0]);
  EXPECT_STREQ(parsed->root().attribute("cmd").value(), "login");
  EXPECT_STREQ(parsed->root().attribute("UID").value(), "HH000001");
  EXPECT_EQ(Child(*parsed, 1), "0001");
  EXPECT_EQ(Child(*parsed, 2), "1234");

  // A refused login teaches nothing.
  session.Learn(login[0], kRefusedReply);
  EXPECT_FALSE(session.next_order());
  session.Learn(login[0], kLoginReply);
  EXPECT_EQ(session.waiter(), "0001");
  EXPECT_EQ(session.next_order(), 7);
}

// After the login sets the counter to 7, the four rows take uids 7 to 10 and the counter ends at
// 11.
TEST(HandheldSessionTest, BuildsTheOrderRowsOfDishesAndSetMeals) {
  HandheldSession session("HH000001");
  const auto login = session.Requests(Step("login 0001 1234"));
  session.Learn(login[0], kLoginReply);
  const auto order = session.Requests(
      Step("order A0012 02102x2@份/不辣,少盐 05001@套+02101@份+03101@份x2"));
  ASSERT_EQ(order.size(), 1u);
  const auto parsed = Parse(order[0]);
  EXPECT_STREQ(parsed->root().attribute("cmd").value(), "adddish");
  // Children by position: desk, guests, waiter, consumption number.
  EXPECT_EQ(Child(*parsed, 1), "A0012");
  EXPECT_EQ(Child(*parsed, 2), "");
  EXPECT_EQ(Child(*parsed, 3), "0001");
  struct Row {
    const char* uid;
    const char* gds;
    const char* qty;
    const char* danw;
    const char* tasteid;
    const char* price;
    const char* set;
    const char* exp;
  };
  // The head carries Set and Exp "1"; members carry only Exp "1" and price "0", while ordinary
  // dishes keep "-1", the menu price.
  const Row want[] = {
      {"7", "02102", "2", "份", "不辣,少盐", "-1", "", ""},
      {"8", "05001", "1", "套", "", "-1", "1", "1"},  // the set meal's head
      {"9", "02101", "1", "份", "", "0", "", "1"},    // its members
      {"10", "03101", "2", "份", "", "0", "", "1"},
  };
  std::vector<pugi::xml_node> rows;
  for (const pugi::xml_node row : parsed->data().child("detail").children()) {
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(rows[i].attribute("uid").value(), want[i].uid);
    EXPECT_STREQ(rows[i].attribute("gds").value(), want[i].gds);
    EXPECT_STREQ(rows[i].attribute("qty").value(), want[i].qty);
    EXPECT_STREQ(rows[i].attribute("danw").value(), want[i].danw);
    EXPECT_STREQ(rows[i].attribute("tasteid").value(), want[i].tasteid);
    EXPECT_STREQ(rows[i].attribute("price").value(), want[i].price);
    EXPECT_STREQ(rows[i].attribute("Set").value(), want[i].set);
    EXPECT_STREQ(rows[i].attribute("Exp").value(), want[i].exp);
  }
  // Four rows were numbered starting from 7, so 11 is next.
  EXPECT_EQ(session.next_order(), 11);
}

TEST(HandheldSessionTest, TakesDishUnitsFromTheSynchronisedMenu) {
  HandheldSession session("HH000001");
  const auto login = session.Requests(Step("login 0001 1234"));
  session.Learn(login[0], kLoginReply);
  // No unit on the line and no menu yet: nothing is sent, no number used.
  EXPECT_THROW(session.Requests(Step("order A001 02101")), ScriptError);
  EXPECT_EQ(session.next_order(), 7);

  const auto sync = session.Requests(Step("sync"));
  // Sync's first request is the check, then the queries in kSyncKinds order, beginning with caipu.
  ASSERT_GT(sync.size(), 2u);
  EXPECT_EQ(RequestCaption(sync[0]), "check");
  EXPECT_EQ(RequestCaption(sync[1]), "query caipu");
  std::string caip;
  for (const std::string& request : sync) {
    // Finds the query whose first data child names the caip table, the one Learn reads units from.
    if (Child(*Parse(request), 1) == "caip") caip = request;
  }
  ASSERT_FALSE(caip.empty());
  // f6 "例 " is trimmed to "例" and stored under both f1 and f2, here the same code.
  session.Learn(caip,
                "<vorlink ack=\"0\" cmd=\"query\"><data><table>caip</table>"
                "<row f1=\"02101\" f2=\"02101\" f4=\"宫保鸡丁\" f6=\"例 \"/>"
                "</data></vorlink>");
  const auto order = session.Requests(Step("order A001 02101"));
  const auto parsed = Parse(order[0]);
  EXPECT_STREQ(
      parsed->data().child("detail").first_child().attribute("danw").value(),
      "例");
}

TEST(HandheldSessionTest, BuildsTheBillAndPaymentRequests) {
  HandheldSession session("HH000001");
  const auto login = session.Requests(Step("login 0001 1234"));
  session.Learn(login[0], kLoginReply);

  const auto open = Parse(session.Requests(Step("open A001 4"))[0]);
  EXPECT_STREQ(open->root().attribute("cmd").value(), "opendesk");
  // The desk, guests and waiter are the children of the data's second child.
  const pugi::xml_node desk = open->data().first_child().next_sibling();
  EXPECT_STREQ(desk.first_child().text().get(), "A001");
  EXPECT_STREQ(desk.first_child().next_sibling().text().get(), "4");
  EXPECT_STREQ(desk.last_child().text().get(), "0001");

  const auto detail = Parse(session.Requests(Step("detail A001"))[0]);
  EXPECT_STREQ(detail->root().attribute("cmd").value(), "deskdetail");
  EXPECT_STREQ(detail->data().child("deskid").text().get(), "A001");
  // Without the total flag, param3 is empty; "total" sets it to "pay".
  EXPECT_STREQ(detail->data().child("param3").text().get(), "");
  const auto total = Parse(session.Requests(Step("total A001"))[0]);
  EXPECT_STREQ(total->data().child("param3").text().get(), "pay");

  const auto pay = Parse(session.Requests(Step("pay A001 Cash=50 wx=38.5"))[0]);
  EXPECT_STREQ(pay->root().attribute("cmd").value(), "paybill");
  EXPECT_EQ(Child(*pay, 1), "A001");
  EXPECT_EQ(Child(*pay, 3), "0001");
  EXPECT_STREQ(pay->data().child("amount").text().get(), "88.5");
  const pugi::xml_node first = pay->data().child("paylist").first_child();
  EXPECT_STREQ(first.attribute("type").value(), "Cash");
  EXPECT_STREQ(first.attribute("pay").value(), "50");
  // No order has used a number in this session, so the payment takes the counter's first value, 7.
  EXPECT_STREQ(first.attribute("uid").value(), "7");
  EXPECT_STREQ(first.next_sibling().attribute("type").value(), "wx");
  // Both fail while the payments are parsed, before a seq or an order number is taken.
  EXPECT_THROW(session.Requests(Step("pay A001 Cash")), ScriptError);
  EXPECT_THROW(session.Requests(Step("pay A001 Cash=abc")), ScriptError);

  // print: the waiter and the desk as children 1 and 2.
  const auto print = Parse(session.Requests(Step("print A001"))[0]);
  EXPECT_STREQ(print->root().attribute("cmd").value(), "print");
  EXPECT_EQ(Child(*print, 1), "0001");
  EXPECT_EQ(Child(*print, 2), "A001");

  // Every request carries the next seq.
  const auto check = Parse(session.Requests(Step("check"))[0]);
  // Login, open, detail, total, the valid pay and print took seq 1 to 6; the two failed pays took
  // none, so check gets 7.
  EXPECT_STREQ(check->root().attribute("seq").value(), "7");
}

// Builds error replies around a given message; only the message reporting the pre-bill as printed
// turns a print into a success, and the same reply to a detail step stays refused.
TEST(StepRefusedTest, APrintIsServedOnlyWhenItsErrorReplySaysPrinted) {
  // The gateway answers every print with the error reply and the back-end's
  // text in describe.
  const auto print_reply = [](const std::string& describe) {
    return "<vorlink ack=\"0\" cmd=\"ack\"><data><error>errorflag</error>"
           "<ackcommand>print</ackcommand><successful>0</successful><code/>"
           "<describe>" +
           describe + "</describe></data></vorlink>";
  };
  struct Case {
    const char* line;
    std::string reply;
    bool refused;
  };
  const Case cases[] = {
      {"print A001", print_reply("打结账单成功！"), false},
      {"print A001", print_reply("A001 未开台,请开台后操作."), true},
      {"print A001", "no xml at all", true},
      // Other steps are judged by the reply's own flags.
      {"detail A002", kRefusedReply, true},
      {"detail A002", print_reply("打结账单成功！"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + ": " + c.reply);
    EXPECT_EQ(StepRefused(Step(c.line), c.reply), c.refused);
  }
}

// The adddish reply has no error element and is not refused; its msg is Base64 of GBK text,
// decoded for display, while text that is not Base64 decodes to nothing.
TEST(HandheldReplyTest, JudgesAndShowsReplies) {
  const ReplyVerdict refused = JudgeReply(kRefusedReply);
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.describe, "A002 未开台,请开台后操作.");
  EXPECT_EQ(ReadableReply(kRefusedReply),
            "  refused: A002 未开台,请开台后操作.");
  EXPECT_TRUE(JudgeReply("no xml at all").refused);

  // "点菜成功!" in GBK, Base64-encoded as the gateway sends msg.
  const std::string ordered =
      "<vorlink ack=\"0\" cmd=\"adddish\"><data><desk waiter=\"0001\" "
      "bill=\"\">A001</desk><msg>teOyy7PJuaYh</msg></data></vorlink>";
  EXPECT_FALSE(JudgeReply(ordered).refused);
  EXPECT_EQ(ReadableReply(ordered),
            "  ok\n    desk: A001  [waiter=0001 bill=]\n"
            "    msg: 点菜成功!  (Base64)");
  EXPECT_EQ(DecodeBase64Gbk("teOyy7PJuaYh"), "点菜成功!");
  EXPECT_FALSE(DecodeBase64Gbk("not base64"));
  EXPECT_EQ(ReplyValue(kLoginReply, "dishcount"), "7");
}

}  // namespace
}  // namespace tools
