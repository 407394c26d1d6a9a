// TICCardOpt: one operation of the contact IC memory card reader on its own
// thread — read the member card's fields, or debit by rewriting its balance
// field after presenting the card's security code. The thread hands over the
// fields as texts; what they mean is the caller's, which also judges each
// field read (check_field). Any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/card/card_operation.h"
#include "platform/card/ic_reader.h"

namespace platform::card {

enum class IcCardMode : int { kRead = 30, kDebit = 31 };

// A text field of the card memory: byte offset and length.
struct IcField {
  int offset;
  int length;
};

// The fields a read takes, in the order it takes them.
inline constexpr IcField kIcShopCode{120, 12};
inline constexpr IcField kIcBranchId{114, 6};
inline constexpr IcField kIcCardNo{138, 6};
inline constexpr IcField kIcCardType{90, 8};
inline constexpr IcField kIcMemberName{70, 20};
inline constexpr IcField kIcPhone{32, 20};
inline constexpr IcField kIcField150{150, 3};
inline constexpr IcField kIcField149{149, 1};
inline constexpr IcField kIcField237{237, 1};
inline constexpr IcField kIcPsc{132, 6};  // 6 hexadecimal digits
inline constexpr IcField kIcBalance{163, 10};
inline constexpr IcField kIcReadOrder[] = {
    kIcShopCode, kIcBranchId, kIcCardNo,   kIcCardType, kIcMemberName, kIcPhone,
    kIcField150, kIcField149, kIcField237, kIcPsc,      kIcBalance};

// How often a debit tries to write its field.
inline constexpr int kIcWriteAttempts = 3;

struct IcCardJob {
  int mode = static_cast<int>(IcCardMode::kRead);  // 30, 31 or any other
  std::string port_name = "COM1";
  std::string reader_key;  // sent before every read and write
  // Read: called with each field as read (trimmed); a status text ends the
  // read there without success (a card of another shop, a balance that is
  // no number).
  std::function<std::optional<std::string>(const IcField& field,
                                           std::string_view text)>
      check_field;
  // Debit: the card number and the balance text of the read, and the new
  // balance text (at most 10 bytes). With accept_written a card already
  // holding new_balance counts as debited (an earlier attempt whose end was
  // not seen), so the money is never taken twice.
  std::string card_no;
  std::string balance;
  std::string new_balance;
  bool accept_written = false;
};

struct IcCardOutcome {
  // Read: each field's trimmed text by its offset.
  std::map<int, std::string> fields;
  // Debit: the balance on the card when the thread ended.
  BalanceStands balance = BalanceStands::kOld;
};

class TICCardOpt {
 public:
  // Prepares the operation; the thread starts with Resume. `reader` must
  // outlive this object.
  TICCardOpt(IcReader& reader, IcCardJob job, CardTiming timing = {});

  void Resume();
  // A read stops before its next field; a debit runs to its end.
  void Cancel() { operation_.status().Cancel(); }
  void Wait() { operation_.Wait(); }

  bool finished() const { return operation_.finished(); }
  bool success() const { return operation_.success(); }
  std::string status_text() const { return operation_.status().text(); }
  bool TakeStatusChanged() { return operation_.status().TakeChanged(); }
  // The fields and the balance state; complete once finished().
  IcCardOutcome outcome() const;

  // Sends the reader key and reads `field`: the bytes up to the first byte 0,
  // blanks trimmed at both ends. Answers the reader's status word.
  static int ReadCardText(IcReader& reader, const std::string& key,
                          const IcField& field, std::string& text);
  // Sends the reader key and writes `text` blank-padded on the left to the
  // field's length. A text longer than the field is refused unwritten
  // (answers 0), so it never runs into the next field.
  static int WriteCardText(IcReader& reader, const std::string& key,
                           const IcField& field, const std::string& text);

 private:
  bool Execute(CardStatus& status);
  bool ReadCard(CardStatus& status);
  bool DebitCard(CardStatus& status);
  void SetBalance(BalanceStands balance);

  IcReader& reader_;
  const IcCardJob job_;
  mutable std::mutex mutex_;
  IcCardOutcome outcome_;    // guarded by mutex_
  CardOperation operation_;  // last: its thread ends before the rest goes
};

}  // namespace platform::card
