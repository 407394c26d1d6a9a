// CompanionView: the frame every companion's Qt dialog shares: the status
// line, OK and Cancel, Esc and the close box as Cancel, the end of the dialog
// when its form has ended, and the look the caller asked for (skin, the
// windowed dialog on the caller's window or the full-screen touch layout with
// its keypad). Widgets in, events to the form, state out. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string_view>

#include "backoffice/companions/companion_form.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace backoffice::companions {

class CompanionView : public QDialog {
 public:
  // `form` must outlive the view.
  CompanionView(CompanionForm& form, const QString& title, QWidget* parent);

  // Esc and the close box: the form's Cancel.
  void reject() override;

 protected:
  // Where a view puts its own widgets, above the status line and buttons.
  QVBoxLayout* body() const { return body_; }
  QPushButton* ok_button() const { return ok_; }
  // Shows the form's status line; ends the dialog when the form has ended.
  void RedrawFrame(bool can_ok);
  // The on-screen keypad beside the body, in the touch layout only (a view
  // that takes text asks for it).
  void AddKeypad(bool with_point);
  // Sizes and places the dialog by the form's look; each view calls it once
  // its widgets are in place.
  void ApplyLook();

  static QString ToQString(std::string_view text);

  // A list or grid row a finger high, in the touch layout.
  static constexpr int kTouchRowHeight = 56;

 private:
  CompanionForm& form_;
  QWidget* panel_ = nullptr;
  QHBoxLayout* content_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace backoffice::companions
