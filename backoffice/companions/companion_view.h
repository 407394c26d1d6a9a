// CompanionView: the frame every companion's Qt dialog shares: the status
// line, OK and Cancel, Esc and the close box as Cancel, and the end of the
// dialog when its form has ended. Widgets in, events to the form, state out.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string_view>

#include "backoffice/companions/companion_form.h"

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

  static QString ToQString(std::string_view text);

 private:
  CompanionForm& form_;
  QVBoxLayout* body_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace backoffice::companions
