#include "gateway/protocol/bill_query_commands.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_answer.h"
#include "gate/gate_layout.h"
#include "gate/gate_request.h"
#include "gateway/data/base_table.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/command_lines.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/error.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"
#include "platform/text/gbk_char.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gate::GateLines;
using gate::LineKind;
using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildValue;
using platform::money::Money;
using platform::money::Quantity;
using platform::text::FromGbk;
using platform::text::GbkCharLength;
using platform::text::GbkText;
using platform::text::ToGbk;
using platform::text::TrimSpaceAndControls;

// The sold-out table read by AddSoldOutList, named relative to the base tables.
constexpr std::string_view kSoldOutTable = "txt\\沽清表.TXT";
// Written in UTF-8; FindFrom converts it to GBK before searching the GBK answer lines.
constexpr std::string_view kMarker = "⊙";

// Marker-relative places of the fields of a dish line (1-based within the
// text from the marker's own position; widths in bytes).
struct Place {
  std::size_t offset;
  std::size_t width;
};
// The places follow one another without gaps: 4 + 9 = 13, 13 + 10 = 23, … 83 + 9 = 92. Price
// therefore covers positions at+4 to at+12, and the amount ends at at+91.
constexpr Place kPrice{4, 9};
constexpr Place kWaiter{13, 10};
constexpr Place kTime{23, 8};
constexpr Place kTastes{31, 40};
constexpr Place kOrderId{71, 8};
constexpr Place kDiscount{79, 4};
constexpr Place kAmount{83, 9};

// A line of 59 bytes or more without a marker is read at fixed columns.
constexpr std::size_t kFixedLineBytes = 59;

// Columns `first`..`last` (1-based bytes), whole characters only.
GbkText Columns(const GbkText& text, std::size_t first, std::size_t last) {
  return gateway::data::TableFieldUntrimmed(text, first, last);
}
GbkText ColumnsFrom(const GbkText& text, std::size_t first) {
  return Columns(text, first, text.size());
}
// With `at` 5 and kPrice, this reads columns 9..17, trims blanks and control characters, and
// returns UTF-8.
std::string Field(const GbkText& text, std::size_t at, Place place) {
  return FromGbk(TrimSpaceAndControls(
      Columns(text, at + place.offset, at + place.offset + place.width - 1)));
}

// 1-based position of the first `word` that begins on a character boundary at
// or after byte `from`; 0 when there is none.
std::size_t FindFrom(const GbkText& text, std::string_view word_utf8,
                     std::size_t from) {
  // The comparison is byte-wise on the GBK form of the word. Stepping by whole characters keeps a
  // match from starting on the second byte of a double-byte character.
  const std::string word = ToGbk(word_utf8).bytes();
  const std::string_view bytes = text.view();
  for (std::size_t i = 0; i < bytes.size(); i += GbkCharLength(bytes, i)) {
    // Positions are 1-based, hence i + 1. compare() clamps at the end of the text, so a partial
    // word in the last bytes never matches.
    if (i + 1 >= from && bytes.compare(i, word.size(), word) == 0) return i + 1;
  }
  return 0;
}
bool Contains(const GbkText& text, std::string_view word_utf8) {
  return FindFrom(text, word_utf8, 1) > 0;
}

// The number scan: of the first 8 characters (gate::kAnswerAmountChars), the
// run of digits, '-' and '.' is the number (what precedes it is skipped),
// what follows it the unit, cut to 4 bytes and trimmed.
struct ScannedNumber {
  std::string number;
  GbkText unit;
};
ScannedNumber ScanNumber(const GbkText& text) {
  // Before a number, anything else is skipped. Once a non-numeric character follows the number,
  // everything after it, digits included, goes to the unit. For example, "约2斤" gives number "2"
  // and unit "斤", and "3份2" gives "3" and "份2".
  enum class Stage { kBefore, kNumber, kUnit };
  Stage stage = Stage::kBefore;
  ScannedNumber scanned;
  std::string unit;
  const std::string_view bytes = text.view();
  std::size_t at = 0;
  // Counts characters, not bytes, so a double-byte character counts as one of the eight.
  for (int examined = 0;
       examined < gate::kAnswerAmountChars && at < bytes.size(); ++examined) {
    const std::size_t length = GbkCharLength(bytes, at);
    const std::string_view character = bytes.substr(at, length);
    const char c = character.front();
    const bool numeric =
        length == 1 && ((c >= '0' && c <= '9') || c == '-' || c == '.');
    if (stage != Stage::kUnit && numeric) {
      scanned.number += character;
      stage = Stage::kNumber;
    } else if (stage != Stage::kBefore) {
      unit += character;
      stage = Stage::kUnit;
    }
    at += length;
  }
  scanned.unit = TrimSpaceAndControls(
      platform::text::CopyGbk(GbkText(std::move(unit)), 1, 4));
  return scanned;
}

// The code scan: the first run of ASCII letters and digits.
std::string ScanCode(const GbkText& text) {
  std::string code;
  const std::string_view bytes = text.view();
  for (std::size_t i = 0; i < bytes.size(); i += GbkCharLength(bytes, i)) {
    // Only single-byte characters can join the code, and the first non-alphanumeric after a run
    // ends it. For example, "：B0012 人数" gives "B0012" (the full-width colon is skipped), and
    // "A-12" gives "A".
    const char c = bytes[i];
    const bool alnum = GbkCharLength(bytes, i) == 1 &&
                       ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z'));
    if (alnum) {
      code += c;
    } else if (!code.empty()) {
      break;
    }
  }
  return code;
}

GbkText UpToBlank(const GbkText& text) {
  // find returns npos when there is no blank, and substr keeps the whole text then. A GBK trail
  // byte is never 0x20, so a blank is always a real one.
  return GbkText::FromBytes(text.view().substr(0, text.view().find(' ')));
}

// The text right after the first of `keywords` that occurs; nullopt when none
// does.
std::optional<GbkText> After(const GbkText& line,
                             std::initializer_list<std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    const std::size_t at = FindFrom(line, keyword, 1);
    // Keywords are tried in list order, so an earlier keyword wins even when a later one occurs
    // earlier in the line. The result starts right after the keyword's GBK bytes.
    if (at > 0) return ColumnsFrom(line, at + ToGbk(keyword).size());
  }
  return std::nullopt;
}

// Line 2 with every "," and "，" made a single blank.
GbkText NormaliseHeader(const GbkText& line) {
  // With commas made blanks, UpToBlank ends a header value at a comma as well; it also turns
  // commas inside the remark into blanks.
  const std::string wide_comma = ToGbk("，").bytes();
  const std::string_view bytes = line.view();
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = GbkCharLength(bytes, i);
    const std::string_view character = bytes.substr(i, length);
    out += (character == "," || character == wide_comma)
               ? std::string(" ")
               : std::string(character);
    i += length;
  }
  return GbkText(std::move(out));
}

void SetAttribute(pugi::xml_node node, const char* name,
                  const std::string& value) {
  // Overwrites an attribute that is already there instead of appending a second one of the same
  // name; the price, id and Set attributes rely on this.
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute = value.c_str();
}

std::optional<Quantity> ParsedQuantity(const std::string& text) {
  return platform::money::ParseQuantity(text);
}

// `amount` ÷ `quantity` as a currency text; nullopt for a quantity that is 0
// or no number.
std::optional<std::string> UnitPrice(Money amount,
                                     const std::string& quantity) {
  // An empty quantity counts as 1, so the amount itself becomes the unit price.
  const std::optional<Quantity> parsed =
      quantity.empty() ? Quantity::FromInteger(1) : ParsedQuantity(quantity);
  if (!parsed || parsed->IsZero()) return std::nullopt;
  return platform::money::FormatMoney(
      platform::money::DivQuantity(amount, *parsed));
}

// The leave flag: "1" leaves the desk, "2" pays it.
std::string LeaveFlag(pugi::xml_node request_data) {
  // param3 takes precedence: "pay" gives "2" even when the `quit` child says "1". Other values
  // fall back to `quit` as written.
  const std::string param3 = GetXmlChildValue(request_data, "param3");
  if (param3 == "quit") return "1";
  if (param3 == "pay") return "2";
  return GetXmlChildValue(request_data, "quit");
}

pugi::xml_node AddDesk(pugi::xml_node reply_data, const std::string& desk) {
  return AddXmlChild(reply_data, "desk", desk);
}

// `desk` of a local answer: the desk as bill, `state`, empty guests and time.
void AddLocalDesk(pugi::xml_node reply_data, const std::string& desk,
                  const char* state) {
  pugi::xml_node node = AddDesk(reply_data, desk);
  node.append_attribute("bill") = desk.c_str();
  node.append_attribute("state") = state;
  node.append_attribute("rens") = "";
  node.append_attribute("time") = "";
}

// `sellout` with one `gds` per dish of the sold-out table; nothing when the
// table cannot be read.
void AddSoldOutList(pugi::xml_node reply_data) {
  // A missing table leaves out the `sellout` element entirely, not just its rows.
  if (!gateway::data::BaseTableExists(kSoldOutTable)) return;
  const std::vector<GbkText> lines =
      gateway::data::ReadBaseTable(kSoldOutTable);
  pugi::xml_node list = AddXmlChild(reply_data, "sellout", "");
  for (const GbkText& line : lines) {
    // The code comes from columns 32–43, else 1–5, and lines with neither are skipped. The
    // quantity comes from 26–31 (empty counts as "0") and the name from 6–25.
    std::string code = gateway::data::TableField(line, 32, 43);
    if (code.empty()) code = gateway::data::TableField(line, 1, 5);
    if (code.empty()) continue;
    std::string quantity = gateway::data::TableField(line, 26, 31);
    if (quantity.empty()) quantity = "0";
    pugi::xml_node dish = AddXmlChild(list, "gds", code);
    dish.append_attribute("qty") = quantity.c_str();
    dish.append_attribute("txt") =
        gateway::data::TableField(line, 6, 25).c_str();
  }
}

pugi::xml_node BuildRequest(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data) {
  // Not const: an online order replaces it with the order number, and a blank desk is replaced by
  // engine.FWmZuot().
  std::string desk = GetXmlChildValue(request_data, "deskid");
  const std::string ordernum = GetXmlChildValue(request_data, "ordernum");
  const std::string leave = LeaveFlag(request_data);

  const gateway::data::TZuotList& rooms = gateway::data::GetZuotList();
  const int room = rooms.IndexOfCode(desk);
  // Reserved and leaving desks are answered here: FReplyData comes back filled, and FGateRequest
  // is left untouched.
  if (room >= 0 && rooms.Items(room).State == "4") {  // reserved
    AddLocalDesk(request.FReplyData, desk, "4");
    AddSoldOutList(request.FReplyData);
    request.FSummary = " 桌台状态[预订]";
    return request.FReplyData;
  }
  if (leave == "1") {
    AddLocalDesk(request.FReplyData, desk, "6");
    request.FSummary = " !退出桌台[" + desk + "]";
    return request.FReplyData;
  }

  // FLanType -1 selects the plain header line kind; any other value selects the language header.
  const LineKind header =
      request.FLanType == -1 ? LineKind::kHeader : LineKind::kHeaderLanguage;
  std::optional<gate::GateRequest> gate_request;
  if (leave == "2") {
    gate_request.emplace("ZDYJ", request.FDevName, header);
    request.FExpectedGateCode = "ZDYJ";
  } else {
    request.FExpectedGateCode = "ZDCX";
    // The online-order header is used only when an order number is given, the engine uses the KC
    // desk, and no desk is named; the order number then stands as the desk.
    if (!ordernum.empty() && engine.FUseKcDesk() && desk.empty()) {
      gate_request.emplace("ZDCX", request.FDevName,
                           LineKind::kHeaderOnlineOrder);
      desk = ordernum;
    } else {
      gate_request.emplace("ZDCX", request.FDevName, header);
    }
  }
  // Checked after the order-number substitution, so only a desk that is still blank or all control
  // characters falls back to FWmZuot.
  if (FromGbk(TrimSpaceAndControls(ToGbk(desk))).empty()) desk = engine.FWmZuot();
  const std::string& code = request.FExpectedGateCode;
  gate_request->Add(gate::GateLineBuilder(code, LineKind::kHead)
                        .Set("desk", desk)
                        .Set("uid", request.FUid)
                        .Set("order_number", ordernum)
                        .Set("seat", GetXmlChildValue(request_data, "seat")));
  gate_request->Add(gate::GateLineBuilder(code, LineKind::kExtra)
                        .Set("state", GetXmlChildValue(request_data, "state")));
  request.FGateRequest = gate_request->lines();
  request.FSummary = "查询[" + desk + "] ";
  // An empty node tells AnswerDeskDetail's caller that the answer comes on the second pass, when
  // reply_data is set.
  return {};
}

// The bill: `desk` from the summary line, one `row` per dish line. Returns
// the remark ("备注"), empty when there is none.
std::string AddBill(PdaRequest& request, pugi::xml_node reply_data,
                    const std::string& desk) {
  const GateLines& answer = request.FGateReply;
  // BuildReply has already refused answers with fewer than two lines, so answer[1] exists.
  const GbkText header = NormaliseHeader(answer[1]);
  const std::optional<GbkText> total_text = After(header, {"合计"});
  const std::string total =
      total_text ? ScanNumber(*total_text).number : std::string();
  std::string bill = desk;
  // For example, header "账单：A0123 人数：4" gives the text after 账单, which UpToBlank cuts to "：A0123";
  // ScanCode then yields "A0123". Without the keyword, the bill is the desk.
  if (const auto text = After(header, {"账单", "帐单"})) {
    bill = ScanCode(UpToBlank(*text));
  }
  std::string guests = "0";
  if (const auto text = After(header, {"人数"})) {
    // Without 人数 the guest count stays "0". With the keyword but no digits after it, the count
    // becomes empty.
    guests = ScanNumber(UpToBlank(*text)).number;
  }
  std::string paid;
  // 实收 is preferred over 应收; `pay` is added only when a number was found.
  if (const auto text = After(header, {"实收", "应收"})) {
    paid = ScanNumber(*text).number;
  }
  std::string remark;
  if (const auto text = After(header, {"备注"}))
    remark = FromGbk(TrimSpaceAndControls(*text));

  pugi::xml_node node = AddDesk(reply_data, desk);
  node.append_attribute("rens") = guests.c_str();
  node.append_attribute("waiter") = "";
  node.append_attribute("bill") = bill.c_str();
  node.append_attribute("state") = "6";
  node.append_attribute("time") = "";
  node.append_attribute("beiz") = remark.c_str();
  if (!paid.empty()) node.append_attribute("pay") = paid.c_str();

  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  // Set only by a price read from the price column, not by one derived from the amount; the
  // fallback after the loop depends on it.
  bool priced = false;
  pugi::xml_node last_row;
  std::string last_quantity;
  bool last_is_set = false;
  // Dish lines begin at the third answer line; a line without any blank is skipped.
  for (std::size_t i = 2; i < answer.size(); ++i) {
    const GbkText& line = answer[i];
    const std::size_t blank = line.view().find(' ');
    if (blank == std::string_view::npos) continue;
    // The name ends at the first blank, but the rest starts at byte 9 to 21 (1-based). A blank at
    // byte 4 gives from = 9; one at byte 31 gives 21.
    std::size_t from = std::clamp<std::size_t>(blank + 1, 9, 21);

    GbkText name;
    GbkText rest;
    ScannedNumber quantity;
    // Searching only from `from` on ignores a marker inside the name part.
    const std::size_t marker_at = FindFrom(line, kMarker, from);
    if (marker_at > 0) {
      // A marker far to the right (at 28 or later) widens a short name to 20 bytes. For example,
      // from 9 with the marker at 40 gives from 21, and the name is columns 1..20.
      if (marker_at >= 28 && from <= 20) from = 21;
      name = TrimSpaceAndControls(Columns(line, 1, from - 1));
      rest = ColumnsFrom(line, from);
      quantity = ScanNumber(rest);
      // A unit under two bytes (no double-byte unit found) falls back to fixed places in the rest:
      // the number in columns 1–4 and the unit in 5–8.
      if (quantity.unit.size() < 2) {
        quantity.number = FromGbk(TrimSpaceAndControls(Columns(rest, 1, 4)));
        quantity.unit = TrimSpaceAndControls(Columns(rest, 5, 8));
      }
    } else if (line.size() < kFixedLineBytes) {
      name = TrimSpaceAndControls(Columns(line, 1, from - 1));
      rest = TrimSpaceAndControls(ColumnsFrom(line, from));
      quantity = ScanNumber(rest);
    } else {
      name = TrimSpaceAndControls(Columns(line, 1, 20));
      const GbkText columns = Columns(line, 21, 28);
      quantity = ScanNumber(TrimSpaceAndControls(columns));
      if (quantity.unit.size() < 2) {
        quantity.number = FromGbk(TrimSpaceAndControls(Columns(columns, 1, 4)));
        quantity.unit = TrimSpaceAndControls(Columns(columns, 5, 8));
      }
      rest = TrimSpaceAndControls(ColumnsFrom(line, 29));
    }
    const std::string name_text = FromGbk(name);
    const std::string unit_text = FromGbk(quantity.unit);

    // Matched on both name and unit in UTF-8. An unknown dish gets the custom PID, and its name
    // starts the taste text so it still shows on the handheld.
    const int index = menu.IndexOfNameUnit(name_text, unit_text);
    const std::string dish_code =
        index >= 0 ? menu.Items(index).PID : menu.CustomPID();
    std::string tastes = index >= 0 ? std::string() : name_text;

    pugi::xml_node row = AddXmlChild(reply_data, "row", "");
    row.append_attribute("id") = dish_code.c_str();
    row.append_attribute("gds") = dish_code.c_str();
    if (Contains(rest, "约")) row.append_attribute("Var") = "1";
    row.append_attribute("qty") = quantity.number.c_str();
    row.append_attribute("dw") = unit_text.c_str();

    std::size_t marker = FindFrom(rest, kMarker, 1);
    // On a long fixed-column line the rest is read as if a marker stood at its first byte, so the
    // price comes from rest columns 5..13.
    if (marker == 0 && line.size() >= kFixedLineBytes) marker = 1;
    if (marker == 0) {
      row.append_attribute("stat") = "2";
    } else {
      // Flags are looked for in everything from the marker to the end of the line, the taste and
      // other fields included.
      const GbkText flags = ColumnsFrom(rest, marker);
      // Precedence: "*" gives 3, else "^" gives 101, else 1. A "#" below overrides any of them
      // with 4 and adds Void.
      const char* stat = Contains(flags, "*")   ? "3"
                         : Contains(flags, "^") ? "101"
                                                : "1";
      const bool voided = Contains(flags, "#");
      row.append_attribute("stat") = voided ? "4" : stat;
      if (voided) row.append_attribute("Void") = "1";
      // A "%" row also marks the row before it with Set="1" when the menu says that earlier dish
      // is a set.
      if (Contains(flags, "%")) {
        row.append_attribute("Exp") = "1";
        if (last_row && last_is_set) SetAttribute(last_row, "Set", "1");
      }
      // "!!" is tested first because a line holding "!!" also contains "!".
      if (Contains(flags, "!!")) {
        row.append_attribute("fs") = "4";
      } else if (Contains(flags, "!")) {
        row.append_attribute("fs") = "1";
      } else if (Contains(flags, "$")) {
        row.append_attribute("fs") = "7";
      }

      const std::string price = Field(rest, marker, kPrice);
      const std::string waiter = Field(rest, marker, kWaiter);
      const std::string time = Field(rest, marker, kTime);
      const std::string line_tastes = Field(rest, marker, kTastes);
      const std::string order_id = Field(rest, marker, kOrderId);
      const std::string discount = Field(rest, marker, kDiscount);
      const std::string amount = Field(rest, marker, kAmount);
      if (!line_tastes.empty()) {
        if (!tastes.empty()) tastes += ',';
        tastes += line_tastes;
      }
      if (!price.empty()) {
        row.append_attribute("prc") = price.c_str();
        priced = true;
      }
      if (!time.empty()) row.append_attribute("time") = time.c_str();
      if (!waiter.empty()) row.append_attribute("usr") = waiter.c_str();
      // The order id overwrites the dish code in `id`; `gds` keeps the dish code.
      if (!order_id.empty()) SetAttribute(row, "id", order_id);
      if (!discount.empty()) row.append_attribute("zk") = discount.c_str();
      // An amount that parses replaces the price with amount ÷ quantity. For example, amt "30.00"
      // with qty "2" gives prc of 30 ÷ 2. `amt` is kept as written either way.
      if (!amount.empty()) {
        if (const std::optional<Money> value =
                platform::money::ParseMoney(amount)) {
          if (const auto unit_price = UnitPrice(*value, quantity.number)) {
            SetAttribute(row, "prc", *unit_price);
          }
        }
        row.append_attribute("amt") = amount.c_str();
      }
    }
    if (!tastes.empty()) row.append_attribute("kw") = tastes.c_str();

    // Carried to the next line for the "%" Set rule, and past the loop for the total fallback.
    last_row = row;
    last_quantity = quantity.number;
    last_is_set = index >= 0 && menu.Items(index).IsSet;
  }

  // Without a price on any line, the total goes on the last dish.
  if (last_row && !priced) {
    // For example, total 88 with a last quantity of 2 gives prc 88 ÷ 2. Nothing is set when the
    // total does not parse or the quantity is not above 0.
    const std::optional<Quantity> quantity = ParsedQuantity(last_quantity);
    const std::optional<Money> amount = platform::money::ParseMoney(total);
    if (quantity && *quantity > Quantity() && amount) {
      SetAttribute(last_row, "prc",
                   platform::money::FormatMoney(
                       platform::money::DivQuantity(*amount, *quantity)));
    }
  }
  request.FSummary = FromGbk(answer[1]);
  return remark;
}

// `sellout`, the device's next order number and the bill's remark.
void AddClosing(TPDAClient& engine, PdaRequest& request,
                pugi::xml_node reply_data, const std::string& remark)
    QV_REQUIRES(engine.request_lock()) {
  AddSoldOutList(reply_data);
  gateway::data::TMobileMgr& devices = engine.devices();
  // Locate comes before the count so the fallback below can read DishCount at CurIndex; with no
  // current device, the fallback is 0.
  devices.Locate(request.FUid);
  std::string next = "0";
  try {
    next = devices.NextDishCount(request.FUid);
  } catch (const platform::core::IoError& error) {
    // The new month's count is kept in memory; the handheld still gets it.
    next = std::to_string(devices.CurIndex() >= 0
                              ? devices.Items(devices.CurIndex()).DishCount
                              : 0);
    // A failed save does not refuse the reply; its error only joins the log text.
    request.FSummary += std::string(" ") + error.what();
  }
  AddXmlChild(reply_data, "dishid", next);
  // Only a bill yields a remark, so the other answers never get `memo`.
  if (!remark.empty()) AddXmlChild(reply_data, "memo", remark);
}

// The current time's milliseconds as three digits.
std::string MillisecondsText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The milliseconds within the current second, 0 to 999, zero-padded to three digits: 7 becomes
  // "007".
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
  std::string text = std::to_string(ms);
  return std::string(3 - text.size(), '0') + text;
}

pugi::xml_node BuildReply(TPDAClient& engine, PdaRequest& request,
                          pugi::xml_node request_data,
                          pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  const GateLines& answer = request.FGateReply;
  const std::string desk = GetXmlChildValue(request_data, "deskid");
  if (answer.size() < 2) {
    request.FSummary += "，没有内容！";
    return request.AddErrorReply(reply_data, std::string(request.FSummary));
  }
  const std::string line2 = AnswerLine(request, 1);
  // A back-end that does not serve the code answers "<code>此功能未启用.",
  // one that failed (its database down) gives its reason: refusals like the
  // others, never a message shown on a bill.
  if (gate::Line2Contains(answer, {"错误", "锁定", "占用", "已关台"}) ||
      gate::AnswerContains(answer, {"失败"}) ||
      gate::IsNotEnabledAnswer(answer, request.FExpectedGateCode) ||
      gate::IsFailureAnswer(answer)) {
    request.FSummary += line2;
    return request.AddErrorReply(reply_data, std::string(request.FSummary));
  }

  // The order of the checks decides the answer: refusals first, then an empty desk, then a bill.
  // So an answer holding both 合计 and 没有消费 is read as a bill.
  std::string remark;
  if (gate::Line2Contains(answer, {"空台", "未开", "没开"}) ||
      gate::AnswerContains(answer, {"没有开台"})) {
    AddDesk(reply_data, desk).append_attribute("state") = "1";
    request.FSummary = line2;
  } else if (gate::Line2Contains(answer, {"合计"}) ||
             gate::AnswerContains(answer, {kMarker})) {
    remark = AddBill(request, reply_data, desk);
  } else if (gate::AnswerContains(answer, {"错误"})) {
    request.FSummary += JoinedAnswer(request);
    request.AddErrorReply(reply_data, std::string(request.FSummary));
  } else if (gate::AnswerContains(answer, {"没有消费", "没有点菜"})) {
    pugi::xml_node node = AddDesk(reply_data, desk);
    node.append_attribute("rens") = "0";
    node.append_attribute("waiter") = "";
    node.append_attribute("bill") = desk.c_str();
    node.append_attribute("state") = "6";
    request.FSummary = "R1：" + line2;
  } else if (gate::AnswerContains(answer, {"沽清", "成功"})) {
    pugi::xml_node node = AddDesk(reply_data, desk);
    node.append_attribute("rens") = "1";
    node.append_attribute("waiter") = "";
    node.append_attribute("bill") = "";
    node.append_attribute("state") = "0";
    request.FSummary = "R1：" + line2;
  } else {
    // A message of the back-end; the bill number is made unique for the
    // handheld.
    const std::string bill = desk + MillisecondsText();
    pugi::xml_node node = AddDesk(reply_data, desk);
    node.append_attribute("msg") = line2.c_str();
    node.append_attribute("bill") = bill.c_str();
    request.FSummary = "msg:" + line2 + " 单号:" + bill;
  }
  AddClosing(engine, request, reply_data, remark);
  return reply_data;
}

}  // namespace

pugi::xml_node AnswerDeskDetail(TPDAClient& engine, PdaRequest& request,
                                pugi::xml_node request_data,
                                pugi::xml_node reply_data) {
  // A null reply_data means the first pass, which builds the gate request.
  return reply_data ? BuildReply(engine, request, request_data, reply_data)
                    : BuildRequest(engine, request, request_data);
}

pugi::xml_node AnswerPhoneNumber(TPDAClient& /*engine*/, PdaRequest& request,
                                 pugi::xml_node request_data,
                                 pugi::xml_node reply_data) {
  if (!reply_data) {
    const std::string number = GetXmlChildValue(request_data, "number");
    gate::GateRequest gate_request("ZTSJ", request.FDevName);
    gate_request.Add(
        gate::GateLineBuilder("ZTSJ", gate::LineKind::kHead)
            .Set("desk", gateway::data::GetXmlChildText(request_data, 2))
            .Set("phone", number)
            .Set("uid", request.FUid));
    request.FGateRequest = gate_request.lines();
    request.FExpectedGateCode = "ZTSJ";
    request.FSummary = "手机登录[" + number + "]";
    return {};
  }
  const GateLines& answer = request.FGateReply;
  // Also "ZTSJ此功能未启用." and a missing line 2 are refusals.
  if (answer.size() < 2 || !answer[1].view().starts_with('1')) {
    request.FSummary += JoinedAnswer(request);
    return request.AddErrorReply(reply_data, std::string(request.FSummary));
  }
  const GbkText& head = answer[1];
  pugi::xml_node desk = AddXmlChild(
      reply_data, "desk", FromGbk(TrimSpaceAndControls(Columns(head, 3, 10))));
  desk.append_attribute("rens") =
      FromGbk(TrimSpaceAndControls(Columns(head, 11, 12))).c_str();
  desk.append_attribute("waiter") =
      gateway::data::GetXmlChildText(request_data, 1).c_str();
  desk.append_attribute("bill") = "";
  desk.append_attribute("state") = "6";
  for (std::size_t i = 2; i < answer.size(); ++i) {
    const GbkText& line = answer[i];
    pugi::xml_node row = AddXmlChild(reply_data, "row", "");
    // The id is the answer line's index (2 for the first dish line), not a value from the answer.
    row.append_attribute("id") = std::to_string(i).c_str();
    row.append_attribute("gds") =
        FromGbk(TrimSpaceAndControls(Columns(line, 1, 5))).c_str();
    row.append_attribute("qty") =
        FromGbk(TrimSpaceAndControls(Columns(line, 6, 9))).c_str();
    row.append_attribute("kw") =
        FromGbk(TrimSpaceAndControls(Columns(line, 18, 57))).c_str();
    const std::string marks =
        TrimSpaceAndControls(Columns(line, 14, 17)).bytes();
    // The first byte of the marks is skipped and flags are looked for only after it. Marks of one
    // byte or none give no flags.
    const std::string_view rest =
        marks.size() > 1 ? std::string_view(marks).substr(1) : "";
    if (rest.find('%') != std::string_view::npos) {
      row.append_attribute("Exp") = "1";
    }
    // "!!" before "!", for the same reason as in AddBill.
    if (rest.find("!!") != std::string_view::npos) {
      row.append_attribute("fs") = "4";
    } else if (rest.find('!') != std::string_view::npos) {
      row.append_attribute("fs") = "1";
    } else if (rest.find('$') != std::string_view::npos) {
      row.append_attribute("fs") = "7";
    }
  }
  request.FSummary += "登录桌台";
  return reply_data;
}

}  // namespace gateway::protocol
