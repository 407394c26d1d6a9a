// The gate-line table: for every code of the gate exchange, the fixed columns
// of each kind of request line in TXT\T1.TXT, as the gateway writes them and
// the back-end reads them. Columns are 1-based and count GBK bytes. Constant
// data; any thread.
//
// Where the gateway's columns and the back-end's reading once disagreed, the
// gateway's columns are the contract and the back-end reads them (desks at
// their full width, the ZFJZ amount at 17-23, the DC long flavours at 74-124).
// Every field is written blank-padded on the right and cut to its width
// without splitting a double-byte character (FixLenStr) unless said otherwise;
// fields marked "rest" run unpadded to the end of the line; columns between
// fields are blanks. Every field is read trimmed of blanks; what a field that
// is empty or no number means is the reading handler's (gate_line_reader.h).
//
// Field names per code and line kind (first column, width; "n" = a number;
// every order_key holds the request's key of gate/request_key.h):
//
// Line 1, every code (kHeader): code 1-5 (the code padded to 5), terminal 6
//   rest (the handheld's display name). kHeaderOnlineOrder (DC, ZDCX, ZFJZ for
//   an online order without a desk): terminal 6-9, online_order 10-12 (" 1 ").
//   kHeaderLanguage (a request with a language, ZDCX/ZDYJ): terminal 6-9,
//   language 10-13 (right-aligned, "   1").
// DL   kHead: device_id 1-10 (always padded to 10), employee 12-16,
//        password 17-24.  kExtra: desk 1-5, zzld 6 rest.
//      kAnswerData (line 3 of the back-end's answer to a login it accepted):
//        highest_number 1-19, highest_gate_number 21 rest (the highest
//        running number of the handheld and the highest number the gateway
//        gave, "0" for none: gate/used_numbers.h; the gateway's counts go on
//        above them). An earlier back-end wrote highest_number alone.
// KT   kHead: desk 1-5, guests 6-8 n, inputer 9-14 (read from column 8 when
//        columns 6-8 are no number: a line with the guests in 6-7 and the
//        inputer from 8 still reads), uid 15-22, male 25-27 n, female 28-30 n,
//        seat 31-36, order_key 38-46.  kExtra: waiter 1-5 (the handheld's
//        param3; blank: the inputer serves), param4 6-25, lx 26-31.  kText: the
//        zzld (line 4, only when the request has one).
// XGTT kHead: desk 1-8, guests 9-11 n, waiter 12-17 (the handheld's param3;
//        blank: the waiter stays), uid 18-25, order_key 27-35.  kText:
//        param4 (line 3).
// DC   kHead: desk 1-8, uid 9-15, order_number 20-33, order_key 38-46,
//        staff 47-54, customer 55-62, seat 63-68.
//      kDish (lines 3 on): desk 1-8, dish_code 9-14, quantity 15-19 n,
//        flavours 20-32, set_marker 33-35, chucfs 36-37 ("1": waits to be
//        called), order_key 38-46, price 47-55 n, unit 56-63,
//        added_amount 64-69 n, qty2 70-73 n, long_flavours 74-124 (the
//        flavours again when they have 14 bytes or more, else blank; the
//        writer sets it), set_text 125-127, addon 128-133 n.
// DCJZ line 1: kHeader, the terminal followed by " 1" when the guests eat in.
//      kHead (paid by a member card, or without a pay mode): desk 1-8,
//        uid 9-15, cash 17-23 n, pay 24-33 n, guests 34-37 n, order_key 38-46,
//        pay_mode 47-54 (blank without a pay mode), card_id 55-84,
//        allkouwei 85-92.
//      kPayment (line 2 when paid through a pay mode): the same to column 54,
//        then buyer 55-84, oid 85-114, rbt 115-123 n.
//      kDish (lines 3 on): as DC kDish.
// TC   kDish (lines 2 on): desk 1-8, serial 9-19 (a line serial, or a
//        five-character dish code), quantity 20-28 n (the handheld's quantity
//        with its sign inverted, as the gateway writes it), reason 34-44,
//        uid 45-52, order_key 53-60, seat 62-67.
// ZS   kDish (lines 2 on): desk 1-8, serial 9-19, quantity 20-28 n (inverted
//        when the handheld takes a free dish back), reason 34-44, uid 45-52,
//        seat 54-59, order_key 61-69.
// CPCC kHead: desk 1-8, serial 9-19, seat 21-26, order_key 28-36.  kText:
//        the kind text.
// ZZCC kHead: desk 1-8, uid 9-16, order_key 18-26.  kText: the kind text.
// GT   kHead: desk 1-8, serial 9-16.      TPJS kHead: desk 1-8, serial 9-18.
// HT   kHead: desk 1-8 (the table that moves), new_desk 9-16, uid 17-24,
//        order_key 26-34.
// BT   kHead: desk 1-8 (the table merged away), into_desk 9-16 (the table
//        that receives the bill), uid 17-24, order_key 26-34.
// ZDCX, ZDYJ kHead: desk 1-8, uid 9-15, order_number 18-31, seat 32-37.
//        kExtra: state 1-8.
//      kBillDish (the back-end's answer, lines 3 on; line 2 is the summary
//        "人数%d 共%d道菜,合计%.2f" with ",应收%.2f" once the bill is
//        totalled): name 1-20, quantity 21-24 n (right-aligned; a longer one
//        is written whole and moves the fields after it, which the gateway
//        reads from the marker on), unit 25-28 (written whole too),
//        marker 29-30 ("⊙"), free 31 ("$" for a free dish), price 33-41 n,
//        waiter 42-51, time 52-59 ("hh:mm:ss"), tastes 60-99, order_id 100
//        rest (the detail's order id). The package line ("包桌", quantity 1,
//        the package price) is a dish line; the adjustment line ("折扣金额",
//        quantity 1, unit "例", the difference as price, "0" at 99) has its
//        quantity and unit one byte narrower, so from its marker on it
//        stands one column further left (marker 28-29, price 32-40).
// ZZSX kHead: device_id 1 rest.
// DJZD, DKYD kHead: desk 1-8, uid 9-16.
// ZDZ  kHead: desk 1-8, rate 9-14 n and again 21-24, free_amount 15-20 n,
//        order_number 33-46, seat 47-52.
// ZFJZ kHead: desk 1-8, uid 9-15, amount 17-23 n, paid 24-33 n,
//        order_key 38-46, order_number 47-60, seat 61-66.
//      kPayment (lines 3 on): pay_kind 1-9, amount 10-18 n, payer 19-48,
//        order_id 49-78, balance 79-87 n (when empty, the line ends at 78).
// THYD kHead: desk 1-5, uid 6-13.
// YDDD kHead: "1" 1, desk 3-10, uid 11-18.  kExtra: param3 1-5, param4 6-25.
//      kDish (lines 4 on): desk 1-8, dish_code 9-14, quantity 15-19 n,
//        flavours 20-32, fs 36-37, blanks to 63.
// CHAX kHead: file_name 1 rest.  kText: lines 3 and 4.
// HJ   kHead: desk 1-8, uid 9-16.  kText: param1, then state (each only when
//        not empty).
// TKT  kHead: desk 1-8.
// ZLQR kHead: desk 1-8, detail_ref 9-30, quantity 31-38 n.
// HYKK kHead: card_no 1-20, card_type 21-32, desk 33-40, uid 41-48.
//        kExtra: name 1-20, sex 21-24, tel 25-39, ident 40-61,
//        birthday 62-72.
// HYTK kHead: desk 1-8, card_no 9-28, uid 29-36, order_uid 37-50 (the
//        handheld's own number of the request).
// HYCZ, HYJZ kHead: desk 1-8, card_no 9-28, amount 29-37 n, uid 38-44,
//        order_uid 46-62.  HYCZ kExtra: pay_type 1-9, paid 10-18 n,
//        from 19-48, oid 49-78.  HYJZ kText: "1" a refund, "0" a debit.
// ZTDK kHead: desk 1-8, card_id 9-28, uid 29-36, order_number 37-50,
//        balance 51-59 n.  kExtra: password 1-10 (a secret: logs mask it),
//        need_password 11-12 (" 1" when the card needs its password, else
//        the line ends at 10).  Line 1 may be kHeaderOnlineOrder.
// YDHZ kHead: date 1-10, uid 11-18.  kExtra: filter 1-12.  kText: the
//        second filter 1-10 (line 4, padded).
// YD   kHead: desk 1-5, uid 6-13.  kExtra: number 1-10, guest_name 11-26,
//        phone 27-38, kind 39-46, guests 47-49, arrival 50-66, remark 67-106.
// KHZL kHead: desk 1-8.  kText: the eight guest fields, one a line.
// KHPJ kHead: desk 1-8, overall 9-13, taste 14-18, service 19-23,
//        setting 24-28.  kText: the guest's remark.
// FENX kHead: desk 1-8, param2 9 rest.  kText: param1.
// GAME kHead: desk 1-8.
// HEX  kHead: desk 1-8, param1 9 rest.  kText: param2.
// kText (any code that has one): text 1 rest, unless said otherwise.
#pragma once

#include <span>
#include <string_view>

namespace gate {

enum class LineKind {
  kHeader,             // line 1: code and terminal
  kHeaderOnlineOrder,  // line 1 of an online order without a desk
  kHeaderLanguage,     // line 1 of a request that names a language
  kHead,               // line 2: the desk and the command's fields
  kExtra,              // line 3 of DL, KT, ZDCX/ZDYJ, YDDD
  kDish,               // one line per dish (DC, DCJZ, TC, ZS, YDDD)
  kPayment,            // one line per payment (ZFJZ, DKJZ); the paid
                       // order's line 2 (DCJZ)
  kBillDish,           // one dish line of the bill in a ZDCX/ZDYJ answer
  kAnswerData,         // the data after the message of a DL answer
  kText,               // a free text line
};

enum class FieldType { kText, kNumber };

enum class Align {
  kLeft,       // blank-padded on the right, cut to the width (FixLenStr)
  kRight,      // blank-padded on the left; a longer text is cut as kLeft
  kRightZero,  // zero-padded on the left; a longer text is cut as kLeft
};

// `width` of a field that runs unpadded to the end of the line.
inline constexpr int kRestOfLine = 0;

// The amounts of the summary line of a ZDCX/ZDYJ answer ("合计%.2f",
// ",应收%.2f"): the gateway takes a number from at most this many characters
// (its number scan), so a longer amount would reach the handheld cut.
inline constexpr int kAnswerAmountChars = 8;

struct GateField {
  std::string_view name;  // empty: filler the builder writes, no one reads
  int first = 1;          // first column, 1-based
  int width = 0;          // bytes, or kRestOfLine
  FieldType type = FieldType::kText;
  Align align = Align::kLeft;
  std::string_view fixed = {};  // written when no value is given (GBK bytes)
  // Nonzero: an earlier column (inside the previous field) from which the
  // field is read when the previous field's columns hold no number; the
  // previous field then ends before it. Lets lines of an older, narrower
  // layout read the same.
  int read_from = 0;
  bool omit_when_empty = false;  // last field only: the line ends before it
  // A longer value is written whole instead of cut; the fields after it move
  // right by the excess. Only before a marker that the reader searches for.
  bool whole_when_longer = false;
  // The handheld sent this value itself (its desk, numbers, texts and
  // choices, as the gateway wrote them), rather than the gateway filling it
  // in from its lists or settings, or it being the request's key or UID (its
  // identity). Two sendings of a request that changes a bill are one request
  // when these fields hold the same (the back-end's ContentOf). Marked on the
  // lines of the codes the back-end books under a request's key (DC, TC, ZS,
  // KT, XGTT, CPCC, ZZCC, HT, BT, ZFJZ).
  bool sent = false;

  constexpr int last() const { return first + width - 1; }
};

struct LineLayout {
  std::string_view code;  // empty for the line-1 layouts of every code
  LineKind kind;
  std::span<const GateField> fields;  // in column order
};

// Every layout of the table, line-1 layouts first.
std::span<const LineLayout> GateLayouts();

// The layout of `kind` lines of `code` (compared without regard to case); the
// line-1 kinds serve every code. Null when the code has no such line.
const LineLayout* FindLineLayout(std::string_view code, LineKind kind);

// The first field of `layout` named `name`; null when there is none.
const GateField* FindField(const LineLayout& layout, std::string_view name);

// "DC kDish" and the like, for messages.
std::string_view LineKindName(LineKind kind);

}  // namespace gate
