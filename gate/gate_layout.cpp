/*
 * Holds the fixed-column layouts of gate file lines. Each LineLayout names a command code, a line
 * kind and its GateField list, and each field has a first column and a width. Small constexpr
 * helpers build the common field shapes, and the layouts live in static constexpr arrays, so the
 * pointers and spans handed out stay valid for the program's life. FindLineLayout matches header
 * kinds by kind alone and every other kind by code too, without regard to ASCII case. FindField
 * looks up a field of a layout by exact name. LineKindName spells a kind for messages.
 */
#include "gate/gate_layout.h"

#include "platform/text/ascii_case.h"

namespace gate {
namespace {

using platform::text::EqualsIgnoringAsciiCase;

// A plain text field with the other GateField members at their defaults. Text("code", 1, 5) covers
// columns 1 through 5, so the next field in line starts at 6.
constexpr GateField Text(std::string_view name, int first, int width) {
  return {.name = name, .first = first, .width = width};
}
// The same as Text, but with type kNumber.
constexpr GateField Number(std::string_view name, int first, int width) {
  return {
      .name = name, .first = first, .width = width, .type = FieldType::kNumber};
}
// A field with width kRestOfLine: it runs from `first` to the end of the line.
constexpr GateField Rest(std::string_view name, int first) {
  return {.name = name, .first = first, .width = kRestOfLine};
}
// A field with no name that carries `fixed` text. Because its name is empty, FindField never
// returns it.
constexpr GateField Filler(int first, int width, std::string_view fixed) {
  return {.name = {}, .first = first, .width = width, .fixed = fixed};
}
// `field` as the handheld sent it (GateField::sent).
constexpr GateField Sent(GateField field) {
  // The field is taken by value, so Sent can wrap any helper's result inside a constexpr table.
  field.sent = true;
  return field;
}

// Line 1.
constexpr GateField kHeader[] = {Text("code", 1, 5), Rest("terminal", 6)};
// The terminal is cut to columns 6–9 here, and columns 10–12 carry the fixed text " 1 ".
constexpr GateField kHeaderOnlineOrder[] = {
    Text("code", 1, 5),
    Text("terminal", 6, 4),
    {.name = "online_order", .first = 10, .width = 3, .fixed = " 1 "}};
// The language field takes columns 10–13 as a right-aligned number, with the fixed text "1".
constexpr GateField kHeaderLanguage[] = {Text("code", 1, 5),
                                         Text("terminal", 6, 4),
                                         {.name = "language",
                                          .first = 10,
                                          .width = 4,
                                          .type = FieldType::kNumber,
                                          .align = Align::kRight,
                                          .fixed = "1"}};

// What the handheld wrote (a kind text, a remark, zzld).
constexpr GateField kTextLine[] = {Sent(Rest("text", 1))};

// No field covers column 11, which lies between device_id (1–10) and employee (12–16). The
// password takes columns 17–24.
constexpr GateField kDlHead[] = {
    Text("device_id", 1, 10), Text("employee", 12, 5), Text("password", 17, 8)};
// desk takes columns 1–5, and zzld takes the rest of the line from column 6.
constexpr GateField kDlExtra[] = {Text("desk", 1, 5), Rest("zzld", 6)};
// highest_number takes columns 1–19. Column 20 is left out, and the second field runs from 21 to
// the end of the line.
constexpr GateField kDlAnswerData[] = {Text("highest_number", 1, 19),
                                       Rest("highest_gate_number", 21)};

// The inputer is also read from column 8, so a line with the guests in 6-7
// and the inputer from 8 (the back-end's older reading) reads the same. It
// is the waiter logged on when the handheld names none: the gateway fills it
// in.
constexpr GateField kKtHead[] = {
    Sent(Text("desk", 1, 5)),
    Sent(Number("guests", 6, 3)),
    {.name = "inputer", .first = 9, .width = 6, .read_from = 8},
    Text("uid", 15, 8),
    Sent(Number("male", 25, 3)),
    Sent(Number("female", 28, 3)),
    Sent(Text("seat", 31, 6)),
    Text("order_key", 38, 9)};
// The waiter takes columns 1–5, param4 6–25 and lx 26–31, all as the handheld sent them.
constexpr GateField kKtExtra[] = {Sent(Text("waiter", 1, 5)),
                                  Sent(Text("param4", 6, 20)),
                                  Sent(Text("lx", 26, 6))};

// The fields run desk 1–8, guests 9–11, waiter 12–17 and uid 18–25. Column 26 is left out before
// order_key at 27–35.
constexpr GateField kXgttHead[] = {
    Sent(Text("desk", 1, 8)), Sent(Number("guests", 9, 3)),
    Sent(Text("waiter", 12, 6)), Text("uid", 18, 8), Text("order_key", 27, 9)};

// uid takes columns 9–15. Columns 16–19 are not covered before order_number at 20–33, and columns
// 34–37 are not covered before order_key at 38–46.
constexpr GateField kDcHead[] = {
    Sent(Text("desk", 1, 8)),           Text("uid", 9, 7),
    Sent(Text("order_number", 20, 14)), Text("order_key", 38, 9),
    Sent(Text("staff", 47, 8)),         Sent(Text("customer", 55, 8)),
    Sent(Text("seat", 63, 6))};
// The dish code as the gateway writes it for the dish the handheld chose
// names the dish; what the gateway takes from its menu and settings (the
// menu's price for "-1", the flavour texts and their long form, the set
// marks, the add-on under NOZuofPrice) is filled in.
constexpr GateField kDcDish[] = {
    Sent(Text("desk", 1, 8)),        Sent(Text("dish_code", 9, 6)),
    Sent(Number("quantity", 15, 5)), Text("flavours", 20, 13),
    Text("set_marker", 33, 3),       Sent(Text("chucfs", 36, 2)),
    Text("order_key", 38, 9),        Number("price", 47, 9),
    Sent(Text("unit", 56, 8)),       Number("added_amount", 64, 6),
    Sent(Number("qty2", 70, 4)),     Text("long_flavours", 74, 51),
    Text("set_text", 125, 3),        Sent(Number("addon", 128, 6))};

// DCJZ line 2: the same 54 columns in both forms, then the card or the pay
// mode's fields.
constexpr GateField kDcjzHead[] = {
    Text("desk", 1, 8),      Text("uid", 9, 7),       Number("cash", 17, 7),
    Number("pay", 24, 10),   Number("guests", 34, 4), Text("order_key", 38, 9),
    Text("pay_mode", 47, 8), Text("card_id", 55, 30), Text("allkouwei", 85, 8)};
// The first seven fields match kDcjzHead up to pay_mode (47–54). Where the head has card_id
// (55–84) and allkouwei (85–92), this line has buyer 55–84, oid 85–114 and rbt 115–123.
constexpr GateField kDcjzPayment[] = {
    Text("desk", 1, 8),      Text("uid", 9, 7),       Number("cash", 17, 7),
    Number("pay", 24, 10),   Number("guests", 34, 4), Text("order_key", 38, 9),
    Text("pay_mode", 47, 8), Text("buyer", 55, 30),   Text("oid", 85, 30),
    Number("rbt", 115, 9)};

// quantity takes columns 20–28, and 29–33 are not covered. reason takes 34–44 and uid 45–52.
// order_key here is 8 wide (53–60), column 61 is left out, and seat takes 62–67.
constexpr GateField kTcDish[] = {Sent(Text("desk", 1, 8)),
                                 Sent(Text("serial", 9, 11)),
                                 Sent(Number("quantity", 20, 9)),
                                 Sent(Text("reason", 34, 11)),
                                 Text("uid", 45, 8),
                                 Text("order_key", 53, 8),
                                 Sent(Text("seat", 62, 6))};
// This shares its first five fields with kTcDish, but seat (54–59) comes before order_key (61–69).
// A change to one table does not carry over to the other.
constexpr GateField kZsDish[] = {Sent(Text("desk", 1, 8)),
                                 Sent(Text("serial", 9, 11)),
                                 Sent(Number("quantity", 20, 9)),
                                 Sent(Text("reason", 34, 11)),
                                 Text("uid", 45, 8),
                                 Sent(Text("seat", 54, 6)),
                                 Text("order_key", 61, 9)};

// serial takes columns 9–19, with column 20 empty. seat takes 21–26, with column 27 empty, and
// order_key takes 28–36.
constexpr GateField kCpccHead[] = {
    Sent(Text("desk", 1, 8)), Sent(Text("serial", 9, 11)),
    Sent(Text("seat", 21, 6)), Text("order_key", 28, 9)};
// uid takes columns 9–16, column 17 is left out, and order_key takes 18–26.
constexpr GateField kZzccHead[] = {Sent(Text("desk", 1, 8)), Text("uid", 9, 8),
                                   Text("order_key", 18, 9)};
// This table is shared by the DJZD, DKYD, DKJZ and HJ heads, so an edit here changes all four.
constexpr GateField kDeskUid8[] = {Text("desk", 1, 8), Text("uid", 9, 8)};
// GT's serial is 8 wide (9–16), while TPJS's serial below is 10 wide (9–18).
constexpr GateField kGtHead[] = {Text("desk", 1, 8), Text("serial", 9, 8)};
constexpr GateField kTpjsHead[] = {Text("desk", 1, 8), Text("serial", 9, 10)};

// HT and BT use the same columns. Only the second field's name differs: new_desk here, into_desk
// in kBtHead.
constexpr GateField kHtHead[] = {Sent(Text("desk", 1, 8)),
                                 Sent(Text("new_desk", 9, 8)),
                                 Text("uid", 17, 8), Text("order_key", 26, 9)};
constexpr GateField kBtHead[] = {Sent(Text("desk", 1, 8)),
                                 Sent(Text("into_desk", 9, 8)),
                                 Text("uid", 17, 8), Text("order_key", 26, 9)};

// This table, kZdcxExtra and kZdcxBillDish serve both ZDCX and ZDYJ. uid takes columns 9–15, 16–17
// are not covered, order_number takes 18–31 and seat 32–37.
constexpr GateField kZdcxHead[] = {Text("desk", 1, 8), Text("uid", 9, 7),
                                   Text("order_number", 18, 14),
                                   Text("seat", 32, 6)};
// A single state field in columns 1–8.
constexpr GateField kZdcxExtra[] = {Text("state", 1, 8)};
// The fields run name 1–20, quantity 21–24, unit 25–28, the fixed marker 29–30 and free 31. Column
// 32 is left out, then come price 33–41, waiter 42–51, time 52–59 and tastes 60–99, and order_id
// runs from 100 to the end of the line.
constexpr GateField kZdcxBillDish[] = {
    Text("name", 1, 20),
    {.name = "quantity",
     .first = 21,
     .width = 4,
     .type = FieldType::kNumber,
     .align = Align::kRight,
     .whole_when_longer = true},
    {.name = "unit", .first = 25, .width = 4, .whole_when_longer = true},
    {.name = "marker", .first = 29, .width = 2, .fixed = "\xA1\xD1"},  // ⊙
    Text("free", 31, 1),
    Number("price", 33, 9),
    Text("waiter", 42, 10),
    Text("time", 52, 8),
    Text("tastes", 60, 40),
    Rest("order_id", 100)};

constexpr GateField kZzsxHead[] = {Rest("device_id", 1)};

// free_amount takes columns 15–20 between the two numbers, and nothing covers 25–32 before
// order_number at 33–46.
constexpr GateField kZdzHead[] = {
    Text("desk", 1, 8),           Number("rate", 9, 6),
    Number("free_amount", 15, 6), Number("rate", 21, 4),
    Text("order_number", 33, 14), Text("seat", 47, 6)};

// amount takes columns 17–23 and paid 24–33. Columns 34–37 are not covered before order_key
// (38–46), order_number (47–60) and seat (61–66).
constexpr GateField kZfjzHead[] = {
    Sent(Text("desk", 1, 8)),      Text("uid", 9, 7),
    Sent(Number("amount", 17, 7)), Sent(Number("paid", 24, 10)),
    Text("order_key", 38, 9),      Sent(Text("order_number", 47, 14)),
    Sent(Text("seat", 61, 6))};
// phone takes columns 9–20 and uid 21–28.
constexpr GateField kZtsjHead[] = {Text("desk", 1, 8), Text("phone", 9, 12),
                                   Text("uid", 21, 8)};
// One member card of a DKJZ settlement.
constexpr GateField kDkjzCard[] = {Text("uid", 1, 8), Text("fk", 9, 9),
                                   Text("card_id", 18, 20)};
// The fields run pay_kind 1–9, amount 10–18, payer 19–48, order_id 49–78 and balance 79–87, all
// marked as sent by the handheld.
constexpr GateField kZfjzPayment[] = {Sent(Text("pay_kind", 1, 9)),
                                      Sent(Number("amount", 10, 9)),
                                      Sent(Text("payer", 19, 30)),
                                      Sent(Text("order_id", 49, 30)),
                                      {.name = "balance",
                                       .first = 79,
                                       .width = 9,
                                       .type = FieldType::kNumber,
                                       .omit_when_empty = true,
                                       .sent = true}};

// desk here is 5 wide (1–5) and uid takes 6–13. These are the same columns as kYdHead.
constexpr GateField kThydHead[] = {Text("desk", 1, 5), Text("uid", 6, 8)};

// Column 1 holds the fixed "1" and column 2 is left out. desk takes 3–10 and uid 11–18.
constexpr GateField kYdddHead[] = {Filler(1, 1, "1"), Text("desk", 3, 8),
                                   Text("uid", 11, 8)};
// param3 takes columns 1–5 and param4 6–25.
constexpr GateField kYdddExtra[] = {Text("param3", 1, 5),
                                    Text("param4", 6, 20)};
// The first four fields take the same columns as kDcDish. Columns 33–35 are not covered, fs takes
// 36–37, and a 26-column filler with empty fixed text sits at 38–63, where kDcDish has order_key
// and price.
constexpr GateField kYdddDish[] = {
    Text("desk", 1, 8),        Text("dish_code", 9, 6),
    Number("quantity", 15, 5), Text("flavours", 20, 13),
    Text("fs", 36, 2),         Filler(38, 26, "")};

constexpr GateField kChaxHead[] = {Rest("file_name", 1)};
// This table is shared by the TKT, KHZL and GAME heads.
constexpr GateField kTktHead[] = {Text("desk", 1, 8)};
// detail_ref takes columns 9–30 and quantity 31–38.
constexpr GateField kZlqrHead[] = {
    Text("desk", 1, 8), Text("detail_ref", 9, 22), Number("quantity", 31, 8)};

// Member cards. HYKK line 3 holds the holder's data; ZTDK line 3 the card
// password (masked in every log) and " 1" when the card needs it.
constexpr GateField kHykkHead[] = {Text("card_no", 1, 20),
                                   Text("card_type", 21, 12),
                                   Text("desk", 33, 8), Text("uid", 41, 8)};
// The fields run name 1–20, sex 21–24, tel 25–39, ident 40–61 and birthday 62–72.
constexpr GateField kHykkExtra[] = {Text("name", 1, 20), Text("sex", 21, 4),
                                    Text("tel", 25, 15), Text("ident", 40, 22),
                                    Text("birthday", 62, 11)};
// card_no takes columns 9–28, uid 29–36 and order_uid 37–50.
constexpr GateField kHytkHead[] = {Text("desk", 1, 8), Text("card_no", 9, 20),
                                   Text("uid", 29, 8),
                                   Text("order_uid", 37, 14)};
// This table is shared by HYCZ and HYJZ. amount takes columns 29–37 and uid 38–44, column 45 is
// left out, and order_uid takes 46–62.
constexpr GateField kCardAmountHead[] = {
    Text("desk", 1, 8), Text("card_no", 9, 20), Number("amount", 29, 9),
    Text("uid", 38, 7), Text("order_uid", 46, 17)};
// These are the same columns as the first four of kZfjzPayment (1–9, 10–18, 19–48, 49–78), under
// other names.
constexpr GateField kHyczExtra[] = {Text("pay_type", 1, 9),
                                    Number("paid", 10, 9), Text("from", 19, 30),
                                    Text("oid", 49, 30)};
// card_id takes columns 9–28, uid 29–36, order_number 37–50 and balance 51–59.
constexpr GateField kZtdkHead[] = {
    Text("desk", 1, 8), Text("card_id", 9, 20), Text("uid", 29, 8),
    Text("order_number", 37, 14), Number("balance", 51, 9)};
// The password takes columns 1–10 and need_password 11–12.
constexpr GateField kZtdkExtra[] = {
    {.name = "password", .first = 1, .width = 10},
    {.name = "need_password",
     .first = 11,
     .width = 2,
     .omit_when_empty = true}};

// Reservations.
constexpr GateField kYdhzHead[] = {Text("date", 1, 10), Text("uid", 11, 8)};
constexpr GateField kYdhzExtra[] = {Text("filter", 1, 12)};
constexpr GateField kYdhzFilter[] = {Text("text", 1, 10)};
constexpr GateField kYdHead[] = {Text("desk", 1, 5), Text("uid", 6, 8)};
// guests is read as text in columns 47–49, not as a number. The other fields run number 1–10,
// guest_name 11–26, phone 27–38, kind 39–46, arrival 50–66 and remark 67–106.
constexpr GateField kYdExtra[] = {
    Text("number", 1, 10), Text("guest_name", 11, 16), Text("phone", 27, 12),
    Text("kind", 39, 8),   Text("guests", 47, 3),      Text("arrival", 50, 17),
    Text("remark", 67, 40)};

// Guest data and ratings, shares and table QR codes.
constexpr GateField kKhpjHead[] = {Text("desk", 1, 8), Text("overall", 9, 5),
                                   Text("taste", 14, 5), Text("service", 19, 5),
                                   Text("setting", 24, 5)};
// FENX and HEX use the same columns. Only the rest field's name differs: param2 here, param1 in
// kHexHead.
constexpr GateField kFenxHead[] = {Text("desk", 1, 8), Rest("param2", 9)};
constexpr GateField kHexHead[] = {Text("desk", 1, 8), Rest("param1", 9)};

// Each code and kind pair appears once, so FindLineLayout's first match is the only one. A code
// with no entry for a kind has no such line; for example, TC and ZS have only dish lines, so
// asking for their kHead gives nullptr.
constexpr LineLayout kLayouts[] = {
    {"", LineKind::kHeader, kHeader},
    {"", LineKind::kHeaderOnlineOrder, kHeaderOnlineOrder},
    {"", LineKind::kHeaderLanguage, kHeaderLanguage},
    {"DL", LineKind::kHead, kDlHead},
    {"DL", LineKind::kExtra, kDlExtra},
    {"DL", LineKind::kAnswerData, kDlAnswerData},
    {"KT", LineKind::kHead, kKtHead},
    {"KT", LineKind::kExtra, kKtExtra},
    {"KT", LineKind::kText, kTextLine},
    {"XGTT", LineKind::kHead, kXgttHead},
    {"XGTT", LineKind::kText, kTextLine},
    {"DC", LineKind::kHead, kDcHead},
    {"DC", LineKind::kDish, kDcDish},
    {"DCJZ", LineKind::kHead, kDcjzHead},
    {"DCJZ", LineKind::kPayment, kDcjzPayment},
    {"DCJZ", LineKind::kDish, kDcDish},
    {"TC", LineKind::kDish, kTcDish},
    {"ZS", LineKind::kDish, kZsDish},
    {"CPCC", LineKind::kHead, kCpccHead},
    {"CPCC", LineKind::kText, kTextLine},
    {"ZZCC", LineKind::kHead, kZzccHead},
    {"ZZCC", LineKind::kText, kTextLine},
    {"GT", LineKind::kHead, kGtHead},
    {"TPJS", LineKind::kHead, kTpjsHead},
    {"HT", LineKind::kHead, kHtHead},
    {"BT", LineKind::kHead, kBtHead},
    {"ZDCX", LineKind::kHead, kZdcxHead},
    {"ZDCX", LineKind::kExtra, kZdcxExtra},
    {"ZDYJ", LineKind::kHead, kZdcxHead},
    {"ZDYJ", LineKind::kExtra, kZdcxExtra},
    {"ZDCX", LineKind::kBillDish, kZdcxBillDish},
    {"ZDYJ", LineKind::kBillDish, kZdcxBillDish},
    {"ZZSX", LineKind::kHead, kZzsxHead},
    {"DJZD", LineKind::kHead, kDeskUid8},
    {"DKYD", LineKind::kHead, kDeskUid8},
    {"ZDZ", LineKind::kHead, kZdzHead},
    {"ZFJZ", LineKind::kHead, kZfjzHead},
    {"DKJZ", LineKind::kHead, kDeskUid8},
    {"ZTSJ", LineKind::kHead, kZtsjHead},
    {"DKJZ", LineKind::kPayment, kDkjzCard},
    {"ZFJZ", LineKind::kPayment, kZfjzPayment},
    {"THYD", LineKind::kHead, kThydHead},
    {"YDDD", LineKind::kHead, kYdddHead},
    {"YDDD", LineKind::kExtra, kYdddExtra},
    {"YDDD", LineKind::kDish, kYdddDish},
    {"CHAX", LineKind::kHead, kChaxHead},
    {"CHAX", LineKind::kText, kTextLine},
    {"HJ", LineKind::kHead, kDeskUid8},
    {"HJ", LineKind::kText, kTextLine},
    {"TKT", LineKind::kHead, kTktHead},
    {"ZLQR", LineKind::kHead, kZlqrHead},
    {"HYKK", LineKind::kHead, kHykkHead},
    {"HYKK", LineKind::kExtra, kHykkExtra},
    {"HYTK", LineKind::kHead, kHytkHead},
    {"HYCZ", LineKind::kHead, kCardAmountHead},
    {"HYCZ", LineKind::kExtra, kHyczExtra},
    {"HYJZ", LineKind::kHead, kCardAmountHead},
    {"HYJZ", LineKind::kText, kTextLine},
    {"ZTDK", LineKind::kHead, kZtdkHead},
    {"ZTDK", LineKind::kExtra, kZtdkExtra},
    {"YDHZ", LineKind::kHead, kYdhzHead},
    {"YDHZ", LineKind::kExtra, kYdhzExtra},
    {"YDHZ", LineKind::kText, kYdhzFilter},
    {"YD", LineKind::kHead, kYdHead},
    {"YD", LineKind::kExtra, kYdExtra},
    {"KHZL", LineKind::kHead, kTktHead},
    {"KHZL", LineKind::kText, kTextLine},
    {"KHPJ", LineKind::kHead, kKhpjHead},
    {"KHPJ", LineKind::kText, kTextLine},
    {"FENX", LineKind::kHead, kFenxHead},
    {"FENX", LineKind::kText, kTextLine},
    {"HEX", LineKind::kHead, kHexHead},
    {"HEX", LineKind::kText, kTextLine},
    {"GAME", LineKind::kHead, kTktHead},
};

bool IsHeaderKind(LineKind kind) {
  // These three kinds are matched by kind alone, so their empty code is never compared.
  return kind == LineKind::kHeader || kind == LineKind::kHeaderOnlineOrder ||
         kind == LineKind::kHeaderLanguage;
}

}  // namespace

// The span views the static table, so it stays valid for the program's life.
std::span<const LineLayout> GateLayouts() { return kLayouts; }

const LineLayout* FindLineLayout(std::string_view code, LineKind kind) {
  for (const LineLayout& layout : kLayouts) {
    if (layout.kind != kind) continue;
    // For a header kind any code finds the entry; for example, ("DL", kHeader) returns the kHeader
    // layout. Other kinds compare codes without regard to ASCII case, so "dc" finds DC. nullptr
    // comes back when nothing matches.
    if (IsHeaderKind(kind) || EqualsIgnoringAsciiCase(layout.code, code)) {
      return &layout;
    }
  }
  return nullptr;
}

const GateField* FindField(const LineLayout& layout, std::string_view name) {
  // An empty name returns nullptr at once, so unnamed filler fields cannot be reached by name.
  // Otherwise the first field whose name is exactly equal, case included, is returned.
  if (name.empty()) return nullptr;
  for (const GateField& field : layout.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string_view LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kHeader:
      return "kHeader";
    case LineKind::kHeaderOnlineOrder:
      return "kHeaderOnlineOrder";
    case LineKind::kHeaderLanguage:
      return "kHeaderLanguage";
    case LineKind::kHead:
      return "kHead";
    case LineKind::kExtra:
      return "kExtra";
    case LineKind::kDish:
      return "kDish";
    case LineKind::kPayment:
      return "kPayment";
    case LineKind::kBillDish:
      return "kBillDish";
    case LineKind::kAnswerData:
      return "kAnswerData";
    case LineKind::kText:
      return "kText";
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return "kind?";
}

}  // namespace gate
