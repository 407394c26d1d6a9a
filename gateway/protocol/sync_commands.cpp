/*
 * Answers two kinds of handheld request. AnswerCheck returns the local time and options, and may
 * append the device's text to the device's own log. AnswerQuery picks a builder by the text of the
 * request's first child; each builder reloads its lookup list or reads a fixed-width text table
 * and appends one record or row per entry to reply_data. For dishes and categories, a prepared XML
 * file, when present, replaces the whole reply instead. request.FSummary collects each request's
 * log line, and AnswerConfiguration and AnswerCategories are annotated as needing
 * engine.request_lock() held.
 */
#include "gateway/protocol/sync_commands.h"

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/data/base_table.h"
#include "gateway/data/canb_list.h"
#include "gateway/data/category_list.h"
#include "gateway/data/dept_list.h"
#include "gateway/data/folder_files.h"
#include "gateway/data/kouw_mgr.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/month_log.h"
#include "gateway/data/numeric_settings.h"
#include "gateway/data/rebate_list.h"
#include "gateway/data/set_meals.h"
#include "gateway/data/subject_list.h"
#include "gateway/data/unit_list.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/request_file_name.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/secret/secret_box.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildAttr;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using gateway::data::ReadBaseTable;
using gateway::data::TableField;
using platform::text::EqualsIgnoringAsciiCase;
using platform::text::GbkText;
using platform::text::TrimSpaceAndControls;

// The INI section that every setting in this file is read from.
constexpr std::string_view kSection = "KESTRIM";

// The time comes from platform::core::SystemClock rather than the C library, and localtime_r
// breaks it down in local time without the shared buffer that localtime uses.
std::tm LocalNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(
      platform::core::SystemClock::Instance().Now());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Zero-pads to width without cutting: Digits(7, 2) gives "07" and Digits(123, 2) gives "123".
std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// "yyyy-mm-dd hh:nn:ss " (with the trailing blank) for the diagnostic logs.
std::string LogStamp(const std::tm& t) {
  // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
  return Digits(t.tm_year + 1900, 4) + "-" + Digits(t.tm_mon + 1, 2) + "-" +
         Digits(t.tm_mday, 2) + " " + Digits(t.tm_hour, 2) + ":" +
         Digits(t.tm_min, 2) + ":" + Digits(t.tm_sec, 2) + " ";
}

// append_attribute always adds a new attribute, so setting one name twice on a node leaves two
// attributes of that name.
void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name) = value.c_str();
}

// A linear scan that ignores case for ASCII letters only: "a01" matches "A01", while other
// characters must be equal.
bool ListHas(const std::vector<std::string>& list, std::string_view item) {
  for (const std::string& entry : list) {
    if (EqualsIgnoringAsciiCase(entry, item)) return true;
  }
  return false;
}

// The lines of a file under AppDir as UTF-8, trimmed; none when it is missing.
std::vector<std::string> FileLines(std::string_view relative_name) {
  std::vector<std::string> lines;
  // A blank line stays in the list as an empty entry after trimming.
  for (const GbkText& line : ReadBaseTable(relative_name)) {
    lines.emplace_back(TrimSpaceAndControls(platform::text::FromGbk(line)));
  }
  return lines;
}

// Replaces the whole reply by the XML document prepared in `relative_name`
// (GBK unless its declaration names UTF-8). False, reply untouched, when the
// file is missing or holds no XML document.
bool TakePreparedReply(PdaRequest& request, std::string_view relative_name) {
  const auto path = gateway::data::BaseTablePath(relative_name);
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  // A stream left failing for a reason other than the end of the file counts as no document.
  if (!in.good() && !in.eof()) return false;

  std::string text;
  // A UTF-8 byte-order mark decides the encoding on its own and is stripped before parsing.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    text = bytes.substr(3);
  } else {
    // Only the text up to the first "?>", or the whole file when there is none, is searched. <?xml
    // version="1.0" encoding="UTF-8"?> keeps the bytes as they are, while a declaration naming
    // GBK, or no declaration at all, is converted from GBK.
    const std::string head = bytes.substr(0, bytes.find("?>"));
    const std::string lowered = platform::text::ToLowerAscii(head);
    const bool utf8 = lowered.rfind("<?xml", 0) == 0 &&
                      lowered.find("utf-8") != std::string::npos;
    text = utf8 ? bytes : platform::text::FromGbk(GbkText(bytes));
  }
  pugi::xml_document prepared;
  // By this point the text is UTF-8 in every branch, so the encoding is fixed; parse_declaration
  // keeps the declaration node in the document.
  const pugi::xml_parse_result parsed = prepared.load_buffer(
      text.data(), text.size(),
      gateway::data::kXmlParseOptions | pugi::parse_declaration,
      pugi::encoding_utf8);
  if (!parsed || !prepared.document_element()) return false;

  // reset copies the prepared document over the reply, so whatever was appended before, such as
  // the table element from AnswerQuery, is gone.
  request.FReplyDoc.reset(prepared);
  const pugi::xml_node root = request.FReplyDoc.document_element();
  // The first element child of the root becomes the data node, else the root itself:
  // <reply><data>…</data></reply> gives data, which is what AnswerQuery then returns.
  const pugi::xml_node data = root.find_child(
      [](pugi::xml_node node) { return node.type() == pugi::node_element; });
  request.FReplyData = data ? data : root;
  return true;
}

// Settings read at every query.
struct QuerySettings {
  int idle_to_back = 60;
  int bill_time_out = 15;  // minutes
  int self_order_dish = 0;
  bool act_msgc = false;
  std::string notices;  // numbers read as their defaults, for the log line
};

QuerySettings ReadQuerySettings(const platform::files::IniFile& ini) {
  QuerySettings settings;
  // Each setting's notice is appended with a leading blank, so two notices read " a b" and can be
  // added straight to FSummary.
  const auto number =
      [&ini, &settings](const gateway::data::NumericSetting& setting) {
        gateway::data::NumericValue read =
            gateway::data::ReadNumericSetting(ini, setting);
        if (!read.notice.empty()) settings.notices += " " + read.notice;
        return read.value;
      };
  settings.idle_to_back = number(gateway::data::kIdleToBackSetting);
  settings.bill_time_out = number(gateway::data::kBillTimeOutSetting);
  settings.self_order_dish = number(gateway::data::kSelfOrderDishSetting);
  // ActMSGC is a plain boolean and adds no notice.
  settings.act_msgc = ini.ReadBool(kSection, "ActMSGC", false);
  return settings;
}

// The set meals after a reload of the menu: the first reading appends the set
// dishes that the dish table lacks, the second maps them, as at start-up, so
// their contents are not lost.
void ReloadMenuAndSets() {
  gateway::data::TMenuList& menu = gateway::data::MenuList();
  menu.Reload();
  gateway::data::TSetMeals& sets = gateway::data::GetSetMeals();
  sets.Reload(menu);
  sets.Reload(menu);
}

// ---- kind caip ----------------------------------------------------------

struct HalfPortion {
  std::string name;   // the dish code
  std::string value;  // the code of its half-portion dish
};

void AnswerDishes(TPDAClient& engine, PdaRequest& request, pugi::xml_node reply,
                  const std::string& menu_no) {
  ReloadMenuAndSets();

  // An empty filter means every dish is sent. Once a menu file is found, the filter always holds
  // kCustomPID, so even an empty menu file still filters and the custom dish passes it.
  std::vector<std::string> filter;
  if (!menu_no.empty()) {
    const std::string menu_file = "txt\\菜谱" + menu_no + ".TXT";
    // A menu number without its menu file sends all dishes and adds no menu mark to the summary.
    if (gateway::data::BaseTableExists(menu_file)) {
      filter = FileLines(menu_file);
      filter.emplace_back(gateway::data::TMenuList::kCustomPID);
      request.FSummary += " [菜谱" + menu_no + "] ";
    }
  }
  // Dishes in the hidden list get no f8 category; the half-portion codes read below are added to
  // it, so half-portion dishes are sent without a category.
  std::vector<std::string> hidden = FileLines("caippic\\CaipHids.lst");
  const std::vector<std::string> tasted = FileLines("caippic\\CaipZuof.lst");

  // Each line "code,half code"; every comma reads as "=".
  std::vector<HalfPortion> halves;
  // Traced: "A01,A01H" becomes "A01=A01H", giving name A01 and half A01H; "A,B,C" becomes "A=B=C",
  // giving name A and half "B=C"; a line with neither a comma nor "=" is skipped.
  for (std::string line : FileLines("txt\\半价表.TXT")) {
    for (char& c : line) {
      if (c == ',') c = '=';
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    HalfPortion half{line.substr(0, equals), line.substr(equals + 1)};
    hidden.push_back(half.value);
    halves.push_back(std::move(half));
  }
  // The first entry whose name matches, ignoring ASCII case, wins; the result is empty when the
  // dish has none, which leaves f20 and f21 out.
  auto half_of = [&halves](std::string_view pid) -> std::string {
    for (const HalfPortion& half : halves) {
      if (EqualsIgnoringAsciiCase(half.name, pid)) return half.value;
    }
    return {};
  };

  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  for (int i = 0; i < menu.Count(); ++i) {
    const gateway::data::TProduct& dish = menu.Items(i);
    if (!filter.empty() && !ListHas(filter, dish.PID)) continue;
    pugi::xml_node row = reply.append_child("row");
    SetAttr(row, "f1", dish.PID);
    SetAttr(row, "f2", dish.GdsCode);
    SetAttr(row, "f3", dish.QCode);
    SetAttr(row, "f4", dish.Name1);
    SetAttr(row, "f5", dish.Size);
    // Only when the engine's ScaleMid is exactly "1" and the unit is exactly "例" is the unit sent
    // with a trailing blank; any other unit goes unchanged.
    SetAttr(row, "f6",
            engine.FScaleMid() == "1" && dish.Units == "例" ? std::string("例 ")
                                                            : dish.Units);
    SetAttr(row, "f7", platform::money::FormatMoney(dish.Price()));
    if (!ListHas(hidden, dish.PID)) SetAttr(row, "f8", dish.Category);
    SetAttr(row, "f9", dish.VariantPrice ? "1" : "0");
    SetAttr(row, "f11", dish.ZuofID);
    // f10 is "1" when the dish names a ZuofID or is listed in the tasted list, and absent
    // otherwise.
    if (!dish.ZuofID.empty() || ListHas(tasted, dish.PID)) {
      SetAttr(row, "f10", "1");
    }
    // Bit mask traced: a set dish with a variable price that is in stock gives 1 | 16 | 256 = 273;
    // the values 64 and 128 are never set here.
    int flags = 0;
    if (dish.IsSet) flags |= 1;
    if (dish.Custom) flags |= 2;
    if (dish.IsVarQty) flags |= 4;
    if (dish.MultiZuof) flags |= 8;
    if (dish.VariantPrice) flags |= 16;
    if (dish.Digits > 0) flags |= 32;
    if (dish.InStock) flags |= 256;
    SetAttr(row, "f12", std::to_string(flags));
    SetAttr(row, "f13", dish.ZuofPrice);
    if (!dish.Name2.empty()) SetAttr(row, "f16", dish.Name2);
    if (!dish.Name3.empty()) SetAttr(row, "f17", dish.Name3);
    // A member price of zero or below leaves f18 out.
    if (dish.MemberPrice > platform::money::Money()) {
      SetAttr(row, "f18", platform::money::FormatMoney(dish.MemberPrice));
    }
    if (const std::string half = half_of(dish.PID); !half.empty()) {
      SetAttr(row, "f20", "1");
      SetAttr(row, "f21", half);
    }
  }
}

// ---- kind caipu ---------------------------------------------------------

// A secret setting in clear for the handheld; empty when it does not open.
std::string SecretSetting(platform::files::IniFile& ini,
                          const platform::secret::SecretBox* box,
                          std::string_view key) {
  // Without a box, every secret is sent as an empty value.
  if (box == nullptr) return {};
  try {
    return platform::secret::ReadSecret(ini, kSection, key, "", *box);
  } catch (const std::exception&) {
    return {};  // damaged or under another machine key: not sent
  }
}

void AnswerConfiguration(TPDAClient& engine, PdaRequest& request,
                         pugi::xml_node reply, platform::files::IniFile& ini,
                         const QuerySettings& settings)
    QV_REQUIRES(engine.request_lock()) {
  gateway::data::TMobileMgr& devices = engine.devices();
  auto text = [&ini](std::string_view key, std::string_view fallback) {
    return ini.ReadString(kSection, key, fallback);
  };
  auto is_one = [&ini](std::string_view key) {
    return ini.ReadBool(kSection, key, false);
  };
  // Building the box can throw; the reply still carries the three secret elements, each with an
  // empty value.
  std::optional<platform::secret::SecretBox> box;
  try {
    box.emplace();
  } catch (const std::exception&) {
    // No usable machine key: the secret settings are left out.
  }
  const platform::secret::SecretBox* secrets = box ? &*box : nullptr;

  // Desk, login and password are those the device manager holds for the requesting uid.
  AddXmlChild(reply, "deskid", devices.GetDevDesk(request.FUid));
  AddXmlChild(reply, "user", devices.GetDevLogin(request.FUid));
  AddXmlChild(reply, "pass", devices.GetDevPassword(request.FUid));
  AddXmlChild(reply, "idle", std::to_string(settings.idle_to_back));
  // The setting is in minutes and the handheld gets seconds: 15 becomes "900".
  AddXmlChild(reply, "billtime", std::to_string(settings.bill_time_out * 60));
  // Sent one above the stored value: 0 becomes "1".
  AddXmlChild(reply, "SelfOrderDish",
              std::to_string(settings.self_order_dish + 1));
  AddXmlChild(reply, "compid", std::to_string(engine.FStoreNo()));
  AddXmlChild(reply, "showdetailprice", text("ShowDetailPrice", "YES"));
  AddXmlChild(reply, "enabledecimalqty", text("EnableDecimalQty", "NO"));
  AddXmlChild(reply, "ShopPhoneNum", text("PadPhone", ""));
  AddXmlChild(reply, "WeiXinUrl", text("PadWeiXin", ""));
  AddXmlChild(reply, "InputCardID", text("InputCardID", "NO"));
  // Flag settings like this one add their element only when true; when false, the element is
  // absent rather than "0".
  if (is_one("CardNeedPwd")) AddXmlChild(reply, "isNeedPwd", "1");
  AddXmlChild(reply, "iBoxApiKey", text("iBoxApiKey", ""));
  AddXmlChild(reply, "iBoxAppCode", text("iBoxAppCode", ""));
  AddXmlChild(reply, "iBoxMD5key", SecretSetting(ini, secrets, "iBoxMD5key"));
  AddXmlChild(reply, "iwxshopid", text("IWSTOREUID", ""));
  AddXmlChild(reply, "iwxapikey", SecretSetting(ini, secrets, "IWAPPKEY"));
  AddXmlChild(reply, "iwxcard", text("IWCard", ""));
  AddXmlChild(reply, "UpayAccount", text("UpayAccount", ""));
  AddXmlChild(reply, "UpayPasswd", SecretSetting(ini, secrets, "UpayPasswd"));
  AddXmlChild(reply, "TakeoutDesk", text("WMZUOT", ""));
  if (is_one("USEKCDESK")) AddXmlChild(reply, "NeedTakeNumber", "1");
  AddXmlChild(reply, "POSFUNC", text("POSFUNC", ""));
  if (is_one("USECUSTOMER_RFID")) AddXmlChild(reply, "customer_rfid", "1");
  if (is_one("USESTAFF_RFID")) AddXmlChild(reply, "staff_rfid", "1");
  AddXmlChild(reply, "ScaleHalf", text("ScaleHalf", "0.5"));
  AddXmlChild(reply, "dailynew_name", text("dailynew_name", "新推菜"));
  AddXmlChild(reply, "recommend_name", text("recommend_name", "特色菜"));

  // The shop-name setting, else the whole text of the shop-name file.
  std::string shop_name = text("ShopName", "");
  // The setting wins. Otherwise every line of the file is followed by CRLF, so lines A and B give
  // "A\r\nB\r\n"; with neither, no ShopName element is sent.
  if (!shop_name.empty()) {
    AddXmlChild(reply, "ShopName", shop_name);
  } else if (gateway::data::BaseTableExists("txt\\酒店名称.TXT")) {
    for (const GbkText& line : ReadBaseTable("txt\\酒店名称.TXT")) {
      shop_name += platform::text::FromGbk(line) + "\r\n";
    }
    AddXmlChild(reply, "ShopName", shop_name);
  }

  // One try covers all three tables, so a failure while reading an earlier table also skips the
  // tables after it, and the rows already appended stay.
  try {
    for (const GbkText& line : ReadBaseTable("txt\\查询.TXT")) {
      pugi::xml_node query =
          AddXmlChild(reply, "htmcx", TableField(line, 1, 12));
      SetAttr(query, "p1", TableField(line, 13, 22));
      SetAttr(query, "p2", TableField(line, 23, 32));
      SetAttr(query, "url", TableField(line, 33, 287));
    }
    for (const GbkText& line : ReadBaseTable("txt\\菜谱表.TXT")) {
      pugi::xml_node menu =
          AddXmlChild(reply, "caipu", TableField(line, 1, 16));
      SetAttr(menu, "id", TableField(line, 1, 5));
      SetAttr(menu, "name", TableField(line, 6, 15));
    }
    for (const GbkText& line : ReadBaseTable("txt\\方位表.TXT")) {
      pugi::xml_node seat = reply.append_child("seat");
      SetAttr(seat, "id", TableField(line, 1, 5));
      SetAttr(seat, "name", TableField(line, 6, 15));
    }
  } catch (const std::exception&) {
    // A table that cannot be read ends its rows; the reply goes as it is.
  }
  // One serverip element is added per local address of the device manager, each trimmed.
  for (const std::string& address : devices.LocalAddresses()) {
    AddXmlChild(reply, "serverip", TrimSpaceAndControls(address));
  }

  pugi::xml_node opt = reply.append_child("opt");
  SetAttr(opt, "ScaleMid", engine.FScaleMid());
  SetAttr(opt, "ScaleLarge", engine.FScaleLarge());
  if (engine.FDelSend()) SetAttr(opt, "DelSend", "1");
  if (engine.FSendClose()) SetAttr(opt, "SendClose", "1");
  if (engine.FLongSocket()) SetAttr(opt, "LongSocket", "1");

  // datage carries one attribute per lookup list, each holding that list's TablesAge as a decimal
  // number.
  pugi::xml_node ages = reply.append_child("datage");
  auto age = [&ages](const char* name, std::int32_t value) {
    SetAttr(ages, name, std::to_string(value));
  };
  age("caip", gateway::data::TMenuList::TablesAge());
  age("kouw", gateway::data::TKouwMgr::TablesAge());
  age("dept", gateway::data::TDeptList::TablesAge());
  age("cate", gateway::data::TCategoryList::TablesAge());
  age("zuot", gateway::data::TZuotList::TablesAge());
  age("bom", gateway::data::TSetMeals::TablesAge());
  age("void", gateway::data::TCanbList::TablesAge());
  age("units", gateway::data::TUnitList::TablesAge());
}

// ---- kind stCategory ----------------------------------------------------

void AnswerCategories(TPDAClient& engine, PdaRequest& request,
                      pugi::xml_node reply, const std::string& menu_no,
                      const QuerySettings& settings)
    QV_REQUIRES(engine.request_lock()) {
  gateway::data::TCategoryList& categories = gateway::data::GetCategoryList();
  // The list is reloaded first. With a menu number, the menu's own category file is then loaded,
  // and the summary gets the menu mark without checking that the file exists.
  categories.Reload();
  if (!menu_no.empty()) {
    categories.LoadFromFile("txt\\类别菜谱" + menu_no + ".TXT");
    request.FSummary += " [菜谱" + menu_no + "] ";
  }
  // With ActMSGC, only categories under "99" plus the device's desk are sent: desk "12" keeps
  // those whose parent is "9912", and f3 then repeats the category's own code instead of its
  // parent.
  const std::string own_parent =
      settings.act_msgc ? "99" + engine.devices().GetDevDesk(request.FUid)
                        : std::string();
  for (int i = 0; i < categories.Count(); ++i) {
    const gateway::data::TCategory& category = categories.Items(i);
    if (settings.act_msgc && category.ParentCode != own_parent) continue;
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", category.Code);
    SetAttr(record, "f2", category.Name);
    SetAttr(record, "f3",
            settings.act_msgc ? category.Code : category.ParentCode);
    // f4 is the index in the full list, so skipped categories leave gaps in the numbers.
    SetAttr(record, "f4", std::to_string(i));
  }
}

// ---- kinds from the lookup lists ----------------------------------------

void AnswerRooms(pugi::xml_node reply) {
  gateway::data::TZuotList& rooms = gateway::data::GetZuotList();
  rooms.Reload();
  for (int i = 0; i < rooms.Count(); ++i) {
    const gateway::data::TZuot& room = rooms.Items(i);
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", room.Code);
    SetAttr(record, "f2", room.Name);
    SetAttr(record, "f3", room.Floor);
    // f4 and f5 are always sent empty.
    SetAttr(record, "f4", "");
    SetAttr(record, "f5", "");
    SetAttr(record, "f6", room.Spec);
    SetAttr(record, "f7", room.Categories);
  }
}

void AnswerFloors(pugi::xml_node reply) {
  gateway::data::TDeptList& floors = gateway::data::GetDeptList();
  floors.Reload();
  for (int i = 0; i < floors.Count(); ++i) {
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", floors.Items(i).Code);
    SetAttr(record, "f2", floors.Items(i).Name);
  }
}

void AnswerUnits(pugi::xml_node reply) {
  gateway::data::TUnitList& units = gateway::data::GetUnitList();
  units.Reload();
  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  for (int i = 0; i < units.Count(); ++i) {
    const gateway::data::TUnit& unit = units.Items(i);
    // A 半份 unit is dropped only when its dish is found in the menu with the unit 整份; a dish not
    // found keeps the record.
    if (unit.Unit == "半份") {
      const int dish = menu.IndexOfKey(unit.Dish);
      if (dish >= 0 && menu.Items(dish).Units == "整份") continue;
    }
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", "");
    SetAttr(record, "f2", unit.Unit);
    SetAttr(record, "f3", unit.Dish);
    SetAttr(record, "f4", unit.Price);
  }
}

void AnswerCancelReasons(pugi::xml_node reply) {
  gateway::data::TCanbList& reasons = gateway::data::GetCanbList();
  reasons.Reload();
  for (int i = 0; i < reasons.Count(); ++i) {
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", reasons.Items(i).Code);
    SetAttr(record, "f2", reasons.Items(i).Name);
    SetAttr(record, "f3", reasons.Items(i).ReasonType);
  }
}

void AnswerRebates(pugi::xml_node reply) {
  gateway::data::TRebateList& rebates = gateway::data::GetRebateList();
  rebates.Reload();
  for (int i = 0; i < rebates.Count(); ++i) {
    const gateway::data::TRebate& rebate = rebates.Items(i);
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", rebate.Code);
    SetAttr(record, "f2", rebate.Name);
    // f3 repeats the code given in f1.
    SetAttr(record, "f3", rebate.Code);
    SetAttr(record, "f4", rebate.StartTime);
    SetAttr(record, "f5", rebate.EndTime);
  }
}

void AnswerPayments(pugi::xml_node reply) {
  gateway::data::TSubjectList& methods = gateway::data::GetSubjectList();
  methods.Reload();
  for (int i = 0; i < methods.Count(); ++i) {
    const gateway::data::TSubject& method = methods.Items(i);
    // Disabled payment methods are not sent.
    if (!method.Enabled) continue;
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", method.Code);
    SetAttr(record, "f2", method.Name);
    SetAttr(record, "f3", method.ShortCode);
    SetAttr(record, "f4", method.Param);
  }
}

void AnswerTastes(pugi::xml_node reply) {
  gateway::data::TKouwMgr& tastes = gateway::data::GetKouwMgr();
  tastes.LoadFromFiles();
  for (int i = 0; i < tastes.Count(); ++i) {
    const gateway::data::TKouw& taste = tastes.Items(i);
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", taste.Code);
    SetAttr(record, "f2", taste.Name);
    SetAttr(record, "f3", std::to_string(taste.Kind));
    // f4 is left out, not sent empty, when the taste has no class code.
    if (!taste.ClassCode.empty()) SetAttr(record, "f4", taste.ClassCode);
    SetAttr(record, "f5", taste.Tag);
    SetAttr(record, "f6", taste.Price);
    SetAttr(record, "f7", std::to_string(taste.PriceType));
  }
}

void AnswerSetMembers(pugi::xml_node reply) {
  ReloadMenuAndSets();
  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  const gateway::data::TSetMeals& sets = gateway::data::GetSetMeals();
  for (int i = 0; i < sets.Count(); ++i) {
    const gateway::data::TSetItem& member = sets.Items(i);
    const int set_dish = menu.IndexOfPID(member.SetPID);
    // Members of a set dish missing from the menu, and members with quantity "-1", are not sent.
    if (set_dish < 0 || member.Qty == "-1") continue;
    pugi::xml_node record = reply.append_child("record");
    SetAttr(record, "f1", menu.Items(set_dish).GdsCode);
    // A non-empty choice list replaces the single dish code.
    SetAttr(record, "f2",
            member.Choices.empty() ? member.DishCode : member.Choices);
    SetAttr(record, "f3", member.Qty);
    SetAttr(record, "f4", "1");
    SetAttr(record, "f5", member.GroupQty);
    SetAttr(record, "f6", "");
    SetAttr(record, "f7", member.Price);
    SetAttr(record, "f8", member.Extra1);
    SetAttr(record, "f9", member.Unit);
  }
}

// ---- kinds from text tables read directly -------------------------------

struct Column {
  // One attribute of a record and the text-table field it comes from.
  const char* name;
  std::size_t first;
  std::size_t last;  // 0: always empty
};

void AnswerTextTable(pugi::xml_node reply, std::string_view relative_name,
                     std::initializer_list<Column> columns,
                     bool skip_empty_first = false) {
  try {
    for (const GbkText& line : ReadBaseTable(relative_name)) {
      // The first column is the key tested by skip_empty_first; the column list must not be empty,
      // and every caller here passes at least three.
      const Column& key = *columns.begin();
      if (skip_empty_first && TableField(line, key.first, key.last).empty()) {
        continue;
      }
      pugi::xml_node record = reply.append_child("record");
      for (const Column& column : columns) {
        // A column with last 0 still appears, with an empty value, as f3 of the table-type table
        // does.
        SetAttr(record, column.name,
                column.last == 0 ? std::string()
                                 : TableField(line, column.first, column.last));
      }
    }
  } catch (const std::exception&) {
    // The rows read so far stay.
  }
}

}  // namespace

pugi::xml_node AnswerCheck(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  // One time reading serves both the log stamp and the reply, so the two agree to the second.
  const std::tm now = LocalNow();
  const std::string txt = GetXmlChildValue(request_data, "txt");
  std::string unwritten;
  // The uid names the device's own file in the program folder.
  if (!txt.empty() && !gateway::data::IsPlainName(request.FUid)) {
    return request.AddErrorReply(reply_data,
                                 RefusedNameText("设备号", request.FUid));
  }
  // Only a registered device has a file of its own: strangers cannot make
  // one file each.
  if (!txt.empty() && engine.devices().IsRegistered(request.FUid)) {
    try {
      // The log path is AppDir() followed by the uid and ".log", so uid "A7" writes A7.log; the
      // device name passes through LogExcerpt with 64.
      gateway::data::AppendLogFile(
          gateway::data::AppDir() + request.FUid + ".log",
          LogStamp(now) + "Userid:" +
              gateway::data::LogExcerpt(
                  GetXmlChildValue(request_data, "pcname"), 64) +
              "\n" + gateway::data::LogExcerpt(txt));
    } catch (const platform::core::IoError& error) {
      // A failed write is reported in the summary only; the device still gets its answer.
      unwritten = std::string(" ") + error.what();
    }
  }
  // The summary is replaced here, so anything set on the request before is dropped.
  request.FSummary = "初始化..." + request.FUid + unwritten;

  pugi::xml_node time = reply_data.append_child("time");
  SetAttr(time, "year", Digits(now.tm_year + 1900, 4));
  SetAttr(time, "mon", Digits(now.tm_mon + 1, 2));
  SetAttr(time, "day", Digits(now.tm_mday, 2));
  SetAttr(time, "hour", Digits(now.tm_hour, 2));
  SetAttr(time, "min", Digits(now.tm_min, 2));
  SetAttr(time, "sec", Digits(now.tm_sec, 2));
  pugi::xml_node opt = reply_data.append_child("opt");
  if (engine.FLongSocket()) SetAttr(opt, "LongSocket", "1");
  SetAttr(opt, "uuid", request.FUid);
  return reply_data;
}

pugi::xml_node AnswerQuery(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data) {
  // The kind is the text of the request's first child, and the menu number is its param1
  // attribute.
  const std::string kind = GetXmlChildText(request_data, 1);
  const std::string menu_no = GetXmlChildAttr(request_data, 1, "param1");

  request.FSummary = "初始化,";
  const std::string txt = GetXmlChildValue(request_data, "txt");
  // Text from any device goes to one shared zqdebug.log; a write failure shows only in the
  // summary.
  if (!txt.empty()) {
    try {
      gateway::data::AppendLogFile(
          gateway::data::AppDir() + "zqdebug.log",
          LogStamp(LocalNow()) + gateway::data::LogExcerpt(txt));
    } catch (const platform::core::IoError& error) {
      request.FSummary += error.what();
    }
  }

  // caip, caipu, tuidyy, rebate and payment ignore ASCII case; stCategory and the other kinds must
  // match exactly.
  const bool dishes = EqualsIgnoringAsciiCase(kind, "caip");
  const bool categories = kind == "stCategory";
  // The menu number names the menu's own dish or category file.
  if ((dishes || categories) && !menu_no.empty() &&
      !gateway::data::IsPlainName(menu_no)) {
    return request.AddErrorReply(reply_data,
                                 RefusedNameText("菜谱号", menu_no));
  }

  // The table element names the kind even when no builder matches, in which case it is the whole
  // reply.
  AddXmlChild(reply_data, "table", kind);
  platform::files::IniFile ini(gateway::data::IniFilePath());
  // Settings are read for every kind, so their notices end up in every summary.
  const QuerySettings settings = ReadQuerySettings(ini);

  if (dishes) {
    // A prepared file takes precedence over building rows. The summary is then replaced, dropping
    // the earlier text and any log error, and FReplyData is returned rather than reply_data.
    if (TakePreparedReply(request, "txt\\caip.dat")) {
      request.FSummary = "=菜品" + settings.notices;
      return request.FReplyData;
    }
    AnswerDishes(engine, request, reply_data, menu_no);
  } else if (kind == "zuot") {
    AnswerRooms(reply_data);
  } else if (kind == "zuotlx") {
    AnswerTextTable(reply_data, "txt\\桌台类型表.TXT",
                    {{"f1", 1, 4}, {"f2", 5, 24}, {"f3", 0, 0}});
  } else if (categories) {
    if (TakePreparedReply(request, "txt\\category.dat")) {
      request.FSummary = "=类别" + settings.notices;
      return request.FReplyData;
    }
    AnswerCategories(engine, request, reply_data, menu_no, settings);
  } else if (kind == "yonghxx") {
    AnswerTextTable(reply_data, "txt\\用户表.TXT",
                    {{"f1", 1, 5},
                     {"f2", 6, 25},
                     {"f3", 26, 45},
                     {"f4", 76, 95},
                     {"f5", 46, 75}},
                    /*skip_empty_first=*/true);
  } else if (kind == "kehu") {
    AnswerTextTable(reply_data, "txt\\客户表.TXT",
                    {{"f1", 1, 5},
                     {"f2", 6, 25},
                     {"f3", 26, 65},
                     {"f4", 66, 95},
                     {"f5", 96, 115},
                     {"f6", 116, 315}});
  } else if (EqualsIgnoringAsciiCase(kind, "caipu")) {
    AnswerConfiguration(engine, request, reply_data, ini, settings);
  } else if (kind == "kouw") {
    AnswerTastes(reply_data);
  } else if (kind == "ssdept") {
    AnswerFloors(reply_data);
  } else if (kind == "stUnits") {
    AnswerUnits(reply_data);
  } else if (kind == "stBom") {
    AnswerSetMembers(reply_data);
  } else if (EqualsIgnoringAsciiCase(kind, "tuidyy")) {
    AnswerCancelReasons(reply_data);
  } else if (EqualsIgnoringAsciiCase(kind, "rebate")) {
    AnswerRebates(reply_data);
  } else if (EqualsIgnoringAsciiCase(kind, "payment")) {
    AnswerPayments(reply_data);
  }
  // An unknown kind still ends with this completion text.
  request.FSummary += "同步数据[" + kind + "]完成!" + settings.notices;
  return reply_data;
}

}  // namespace gateway::protocol
