// PaySettingsView: the payment settings dialog "收单设置" on screen, a thin
// view over PaySettingsDialog: a top panel, one tab per channel, the save,
// cancel and test buttons. ShowPaySettingsDialog is the entry the gateway's
// settings form calls. GUI thread only.
#pragma once

#include <QDialog>
#include <array>

#include "gateway/pay/pay_environment.h"
#include "gateway/pay_forms/pay_settings_dialog.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace gateway::pay_forms {

class PaySettingsView final : public QDialog {
 public:
  // `form` must outlive the view.
  explicit PaySettingsView(PaySettingsDialog& form, QWidget* parent = nullptr);
  // Esc and the close box: "取消".
  void reject() override;
  // Draws the model's state; closes the dialog once the model closed.
  void Redraw();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* AddField(Field field, QWidget* parent);
  QCheckBox* AddChannelBox(ChannelBox box, const char* caption,
                           QWidget* parent);

  PaySettingsDialog& form_;
  std::array<QLineEdit*, kFieldCount> fields_{};
  std::array<QCheckBox*, kChannelBoxCount> channel_boxes_{};
  QCheckBox* local_print_;
  QCheckBox* manual_pay_;
  QCheckBox* allow_skip_;
  QCheckBox* use_default_rsa_;
  QLabel* pay_mod_;
  QLabel* default_key_hint_;            // Label14
  QPlainTextEdit* default_public_key_;  // Label15
  QPushButton* copy_public_key_;        // Button7
  QLabel* default_key_label_;
  QLabel* private_key_label_;
  QTabWidget* tabs_;
  int bank_tab_ = -1;
};

// Opens the payment settings dialog modally over `parent` (may be null):
// creates the engine from AppDir's "zqkvr.ini", shows the dialog, frees both.
// `environment` is the engine's; its prompts and wait window are the
// dialog's own (Qt boxes, WaitView). True when the operator saved. A settings
// file that cannot be read is said in a box and gives false.
bool ShowPaySettingsDialog(QWidget* parent,
                           gateway::pay::PayEnvironment environment = {});

}  // namespace gateway::pay_forms
