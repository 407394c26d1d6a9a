// CompanionForm: what every companion dialog model shares: the status line it
// shows, how it ends, and the reply it gives its caller. No Qt; used on the
// thread of the call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "backoffice/companions/companion_script.h"

namespace backoffice::companions {

// How the caller wants the dialog shown (the call's mode, skin and window).
struct CompanionLook {
  static constexpr int kTouchMode = 1;  // full screen, keypad, large keys
  int call_mode = 2;                    // any other: the windowed dialog
  int skin_index = 0;
  std::int32_t host_window = 0;  // the caller's window handle, 0 for none

  bool touch() const { return call_mode == kTouchMode; }
};

class CompanionForm {
 public:
  virtual ~CompanionForm() = default;

  // Cancel, Esc or the window's close box: ends the dialog with
  // "1;cancelled;", or, when the last attempt was refused, with "1;" + that
  // refusal + ";". Nothing happens once the dialog has ended.
  void btnCancelClick();

  // The scripted person: sends the events that the view would send for the
  // inputs of `script`, then cancels when the dialog is still open (a refused
  // input is not retried).
  virtual void AnswerFromScript(const ScriptSection& script) = 0;

  const CompanionLook& look() const { return look_; }
  void SetLook(const CompanionLook& look) { look_ = look; }

  bool closed() const { return closed_; }
  // Closed with a choice or consent (the reply begins with "0;").
  bool accepted() const { return accepted_; }
  // The reply for the caller; "" while the dialog is open.
  const std::string& reply() const { return reply_; }
  // The status line: why the last input was refused, or why the dialog
  // cannot be used; "" when all is well.
  const std::string& message() const { return message_; }

 protected:
  // Ends the dialog with "0;" and `fields`.
  void Accept(std::initializer_list<std::string_view> fields);
  // Shows `text` in the status line; a refused input is remembered for the
  // reply of a later Cancel.
  void Refuse(std::string text);
  // Shows `text` without it being a refusal (a hint, an empty field).
  void Hint(std::string text);
  // Ends the dialog with the refusal `text` ("1;" + text + ";").
  void CloseRefused(std::string text);
  // Clears the status line.
  void ClearMessage();

 private:
  CompanionLook look_;
  bool closed_ = false;
  bool accepted_ = false;
  std::string reply_;
  std::string message_;
  std::string last_refusal_;
};

}  // namespace backoffice::companions
