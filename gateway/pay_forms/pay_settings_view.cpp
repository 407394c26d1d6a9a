/*
 * Builds the Qt dialog for PaySettingsDialog and routes each user action to the model's matching
 * method, then calls Redraw. Redraw copies state() and each field's text back into the widgets;
 * the view itself holds no settings. Fields and channel boxes live in arrays indexed by the Field
 * and ChannelBox enums, so the name tables must list them in enum order. Secret fields filter
 * their focus events so FieldEnter and FieldExit reach the model. ShowPaySettingsDialog builds the
 * model, reports a construction failure in a message box, and runs the dialog modally.
 */
#include "gateway/pay_forms/pay_settings_view.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <string>

#include "gateway/pay_forms/wait_view.h"
#include "platform/ui/qt_prompts.h"

namespace gateway::pay_forms {
namespace {

// Converts model text, taken as UTF-8, to a QString.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// A tab's page: its fields in a form, its channel boxes below.
struct Page {
  QWidget* widget;
  QFormLayout* form;
  QHBoxLayout* boxes;
};

// The stretch between the form and the box row pins the boxes to the bottom. The box row starts
// with a stretch, so boxes added later sit at the right.
Page NewPage(QTabWidget* tabs, const char* title) {
  auto* widget = new QWidget(tabs);
  auto* layout = new QVBoxLayout(widget);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  layout->addStretch(1);
  auto* boxes = new QHBoxLayout();
  layout->addLayout(boxes);
  boxes->addStretch(1);
  tabs->addTab(widget, title);
  return {widget, form, boxes};
}

}  // namespace

// Every control created here reports to form_ and then calls Redraw, so the widgets always show
// the model's state rather than what was clicked.
PaySettingsView::PaySettingsView(PaySettingsDialog& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle("收单设置");
  resize(544, 420);
  auto* outer = new QVBoxLayout(this);

  // The top panel.
  auto* top = new QGridLayout();
  outer->addLayout(top);
  top->addWidget(new QLabel("门店编号", this), 0, 0);
  top->addWidget(AddField(Field::edtStoreid, this), 0, 1);
  top->addWidget(new QLabel("订单名称", this), 0, 2);
  top->addWidget(AddField(Field::edtOrderTitle, this), 0, 3);
  // Shows the channel summary from the model; the label spans all four grid columns.
  pay_mod_ = new QLabel(this);
  pay_mod_->setObjectName("lbPayMod");
  QFont bold = pay_mod_->font();
  bold.setBold(true);
  pay_mod_->setFont(bold);
  top->addWidget(pay_mod_, 1, 0, 1, 4);
  auto* switches = new QHBoxLayout();
  local_print_ = new QCheckBox("打印收单小票", this);
  local_print_->setObjectName("cbLocalPrint");
  manual_pay_ = new QCheckBox("允许手动收款(风险)", this);
  manual_pay_->setObjectName("cbxManualPay");
  allow_skip_ = new QCheckBox("允许强制退出支付(风险)", this);
  allow_skip_->setObjectName("cbxAllowSkip");
  for (QCheckBox* box : {local_print_, manual_pay_, allow_skip_}) {
    switches->addWidget(box);
  }
  switches->addStretch(1);
  top->addLayout(switches, 2, 0, 1, 4);
  // clicked fires only on user action, not on setChecked, so Redraw setting the boxes does not
  // feed back into the model.
  const auto on_switch = [this](QCheckBox* box, Switch which) {
    connect(box, &QCheckBox::clicked, this, [this, which](bool checked) {
      form_.SwitchClick(which, checked);
      Redraw();
    });
  };
  on_switch(local_print_, Switch::cbLocalPrint);
  on_switch(manual_pay_, Switch::cbxManualPay);
  on_switch(allow_skip_, Switch::cbxAllowSkip);

  tabs_ = new QTabWidget(this);
  outer->addWidget(tabs_, 1);

  Page ali = NewPage(tabs_, "直通-支付宝");
  ali.form->addRow("支付宝用户", AddField(Field::edtAliShopid, ali.widget));
  ali.form->addRow("APPID", AddField(Field::edtAliAppID, ali.widget));
  private_key_label_ = new QLabel("开发者私钥\nPKCS8格式", ali.widget);
  ali.form->addRow(private_key_label_,
                   AddField(Field::mPrivatekey, ali.widget));
  use_default_rsa_ = new QCheckBox("我要使用本程序提供的默认私钥", ali.widget);
  use_default_rsa_->setObjectName("cbUseDefautRSA");
  ali.form->addRow(use_default_rsa_);
  connect(use_default_rsa_, &QCheckBox::clicked, this, [this](bool checked) {
    form_.cbUseDefautRSAClick(checked);
    Redraw();
  });
  default_key_label_ = new QLabel("默认私钥", ali.widget);
  ali.form->addRow(default_key_label_,
                   AddField(Field::mDefaultKey, ali.widget));
  // The default key field holds a replacement private key; the placeholder says so while it is
  // empty.
  fields_[static_cast<int>(Field::mDefaultKey)]->setPlaceholderText(
      "更换默认密钥对时填入新私钥(PKCS8)");
  default_key_hint_ = new QLabel(ali.widget);
  default_key_hint_->setObjectName("Label14");
  ali.form->addRow(default_key_hint_);
  // Read-only, and wraps anywhere because a base64 key has no spaces; the height fits five lines.
  default_public_key_ = new QPlainTextEdit(ali.widget);
  default_public_key_->setObjectName("Label15");
  default_public_key_->setReadOnly(true);
  default_public_key_->setWordWrapMode(QTextOption::WrapAnywhere);
  default_public_key_->setFixedHeight(
      default_public_key_->fontMetrics().lineSpacing() * 5 + 10);
  ali.form->addRow(default_public_key_);
  copy_public_key_ = new QPushButton("拷贝RSA公钥到剪贴板", ali.widget);
  copy_public_key_->setObjectName("Button7");
  // The copied text is whatever Button7Click returns.
  connect(copy_public_key_, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(Text(form_.Button7Click()));
  });
  // Inserted at 0 so the button sits left of the row's stretch, with the channel box to the right.
  ali.boxes->insertWidget(0, copy_public_key_);
  ali.boxes->addWidget(
      AddChannelBox(ChannelBox::cbAliPay, "启用支付宝直通", ali.widget));

  Page wx = NewPage(tabs_, "直通-微信支付");
  wx.form->addRow("商户号", AddField(Field::edtWxShopID, wx.widget));
  wx.form->addRow("ShopKey", AddField(Field::edtWxShopKey, wx.widget));
  wx.form->addRow("APPID", AddField(Field::edtWXAPPID, wx.widget));
  wx.boxes->addWidget(
      AddChannelBox(ChannelBox::cbWeiXin, "启用直通微信支付", wx.widget));

  Page lcsw = NewPage(tabs_, "扫呗聚合支付");
  auto* group = new QGroupBox("支付设置(扫呗)", lcsw.widget);
  auto* group_form = new QFormLayout(group);
  group_form->addRow("令牌：", AddField(Field::edtWosAppKey, group));
  group_form->addRow("商户号", AddField(Field::edtWosStoreID, group));
  group_form->addRow("终端号", AddField(Field::edtWosAppid, group));
  lcsw.form->addRow(group);
  lcsw.boxes->addWidget(
      AddChannelBox(ChannelBox::cbLcAli, "启用支付宝", lcsw.widget));
  lcsw.boxes->addWidget(
      AddChannelBox(ChannelBox::cbLcWeiXin, "启用微信支付", lcsw.widget));

  Page dc78 = NewPage(tabs_, "dc78聚合支付");
  dc78.form->addRow("商户号", AddField(Field::edtiwxShopid, dc78.widget));
  dc78.form->addRow("ApiKey ", AddField(Field::edtiwxApiKey, dc78.widget));
  dc78.boxes->addWidget(
      AddChannelBox(ChannelBox::cbiwxAli, "启用支付宝", dc78.widget));
  dc78.boxes->addWidget(
      AddChannelBox(ChannelBox::cbiwxWeiXin, "启用微信支付", dc78.widget));

  Page bank = NewPage(tabs_, "苏州农行");
  // The index is kept so Redraw can hide or show the bank tab.
  bank_tab_ = tabs_->indexOf(bank.widget);
  bank.form->addRow("商户", AddField(Field::edtsendsite, bank.widget));
  bank.form->addRow("门店", AddField(Field::edtAbcStoreID, bank.widget));
  bank.form->addRow("CKey", AddField(Field::edtAbcCkey, bank.widget));
  bank.form->addRow("Ckey16", AddField(Field::edtAbcCkey16, bank.widget));
  bank.boxes->addWidget(
      AddChannelBox(ChannelBox::cbAbcSzAli, "启用支付宝", bank.widget));
  bank.boxes->addWidget(
      AddChannelBox(ChannelBox::cbAbcSzWeiXIn, "启用微信", bank.widget));

  // The bottom panel: the tests on the left, save and cancel on the right.
  auto* bottom = new QHBoxLayout();
  outer->addLayout(bottom);
  // With auto-default off, pressing Enter in a field does not click one of these buttons.
  const auto button = [this, bottom](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    bottom->addWidget(b);
    return b;
  };
  QPushButton* test_pay = button("btTestPay", "支付测试");
  QPushButton* refund_wx = button("btTestCancel", "退微信");
  QPushButton* refund_ali = button("btCancelAli", "退支付宝");
  bottom->addStretch(1);
  QPushButton* save = button("btSave", "保存");
  QPushButton* cancel = button("Button4", "取消");
  connect(test_pay, &QPushButton::clicked, this, [this] {
    form_.btTestPayClick();
    Redraw();
  });
  connect(refund_wx, &QPushButton::clicked, this, [this] {
    form_.btTestCancelClick(RefundButton::btTestCancel);
    Redraw();
  });
  connect(refund_ali, &QPushButton::clicked, this, [this] {
    form_.btTestCancelClick(RefundButton::btCancelAli);
    Redraw();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    form_.btSaveClick();
    Redraw();
  });
  // Cancel goes through reject, the same path as Escape and closing the window, so the model
  // always learns of it.
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  // edtAliShopKey and mPublickey are hidden: the model keeps their values.
  Redraw();
}

// kNames must follow Field order; the index gives each edit its object name and its slot in
// fields_.
QLineEdit* PaySettingsView::AddField(Field field, QWidget* parent) {
  static constexpr const char* kNames[kFieldCount] = {
      "edtStoreid",    "edtOrderTitle", "edtAliShopid",  "edtAliAppID",
      "mPrivatekey",   "mDefaultKey",   "edtAliShopKey", "mPublickey",
      "edtWxShopID",   "edtWxShopKey",  "edtWXAPPID",    "edtWosAppKey",
      "edtWosStoreID", "edtWosAppid",   "edtiwxShopid",  "edtiwxApiKey",
      "edtsendsite",   "edtAbcStoreID", "edtAbcCkey",    "edtAbcCkey16"};
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(kNames[static_cast<int>(field)]);
  // Secret fields show dots and get the event filter, so only they report focus to the model.
  if (IsSecretField(field)) {
    edit->setEchoMode(QLineEdit::Password);
    edit->installEventFilter(this);
  }
  // textEdited fires only for user typing, not for setText in Redraw, so a redraw never re-enters
  // FieldChange.
  connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& t) {
    form_.FieldChange(field, t.toStdString());
    Redraw();
  });
  fields_[static_cast<int>(field)] = edit;
  return edit;
}

// kNames must follow ChannelBox order: four Alipay boxes, then four WeChat boxes.
QCheckBox* PaySettingsView::AddChannelBox(ChannelBox box, const char* caption,
                                          QWidget* parent) {
  static constexpr const char* kNames[kChannelBoxCount] = {
      "cbAliPay", "cbiwxAli",    "cbLcAli",    "cbAbcSzAli",
      "cbWeiXin", "cbiwxWeiXin", "cbLcWeiXin", "cbAbcSzWeiXIn"};
  auto* check = new QCheckBox(caption, parent);
  check->setObjectName(kNames[static_cast<int>(box)]);
  // The model decides which boxes stay checked; Redraw then resets all eight to match.
  connect(check, &QCheckBox::clicked, this, [this, box] {
    form_.cbPayModClick(box);
    Redraw();
  });
  channel_boxes_[static_cast<int>(box)] = check;
  return check;
}

// Maps the watched edit back to its Field by scanning fields_. The base result is returned, so
// focus still reaches the widget.
bool PaySettingsView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (fields_[i] != watched) continue;
      if (event->type() == QEvent::FocusIn) {
        form_.FieldEnter(static_cast<Field>(i));
      } else {
        form_.FieldExit(static_cast<Field>(i));
      }
      Redraw();
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Does not close directly: Button4Click marks the model closed, and Redraw then calls done with
// Rejected.
void PaySettingsView::reject() {
  form_.Button4Click();
  Redraw();
}

void PaySettingsView::Redraw() {
  // Pulls every widget's value from the model; it runs after every forwarded action.
  const PaySettingsDialogState& s = form_.state();
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    // Fields without a control stay nullptr and are skipped; the model still keeps their values.
    if (fields_[i] == nullptr) continue;
    const QString text = Text(form_.FieldText(static_cast<Field>(i)));
    // Setting only on change leaves the cursor alone in a field being typed in.
    if (fields_[i]->text() != text) fields_[i]->setText(text);
  }
  const auto check = [](QCheckBox* box, bool checked) {
    // Blocks the box's signals while the model's value is set.
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
  };
  // All eight boxes are created in the constructor, so none is null here.
  for (std::size_t i = 0; i < kChannelBoxCount; ++i) {
    check(channel_boxes_[i], s.channel_checked[i]);
  }
  check(local_print_, s.LocalPrint);
  check(manual_pay_, s.ManualPay);
  check(allow_skip_, s.AllowSkip);
  check(use_default_rsa_, s.usedefaultrsa);
  pay_mod_->setText(Text(s.lbPayMod));
  // The default key widgets share one visibility; the private key row takes their place when they
  // are hidden.
  for (QWidget* w :
       {static_cast<QWidget*>(default_key_hint_),
        static_cast<QWidget*>(default_public_key_),
        static_cast<QWidget*>(copy_public_key_),
        static_cast<QWidget*>(default_key_label_),
        static_cast<QWidget*>(fields_[static_cast<int>(Field::mDefaultKey)])}) {
    w->setVisible(s.default_key_visible);
  }
  default_key_hint_->setText(Text(s.default_key_hint));
  // A renewed pair shows its hint in red.
  default_key_hint_->setStyleSheet(s.default_key_renewed ? "color: red;" : "");
  private_key_label_->setVisible(!s.default_key_visible);
  fields_[static_cast<int>(Field::mPrivatekey)]->setVisible(
      !s.default_key_visible);
  // A problem text takes priority; an empty public key then means the key could not be read, and
  // otherwise the key itself is shown.
  const QString public_key =
      !s.default_key_problem.empty() ? Text(s.default_key_problem)
      : s.default_public_key.empty() ? QString("(私钥无法读取)")
                                     : Text(s.default_public_key);
  if (default_public_key_->toPlainText() != public_key) {
    default_public_key_->setPlainText(public_key);
  }
  // The bank tab and its WeChat box appear only when the model says so.
  tabs_->setTabVisible(bank_tab_, s.bank_tab_visible);
  channel_boxes_[static_cast<int>(ChannelBox::cbAbcSzWeiXIn)]->setVisible(
      s.bank_tab_visible);
  // Closes when the model reports closed, with Accepted only if it also reports accepted.
  if (s.closed) done(s.accepted ? Accepted : Rejected);
}

bool ShowPaySettingsDialog(QWidget* parent,
                           gateway::pay::PayEnvironment environment) {
  platform::ui::QtPrompts prompts(parent);
  // Wait views made through the factory look here for their parent; it stays empty until the view
  // exists.
  auto owner = std::make_shared<QPointer<QWidget>>();
  environment.wait = WaitViewFactory(owner);
  std::unique_ptr<PaySettingsDialog> form;
  // The model's constructor can throw; the error is shown in a message box and the dialog is not
  // opened.
  try {
    form = std::make_unique<PaySettingsDialog>(prompts, std::move(environment));
  } catch (const std::exception& error) {
    prompts.ShowInfo(std::string("收单设置无法打开：") + error.what(), "提示");
    return false;
  }
  PaySettingsView view(*form, parent);
  *owner = &view;
  form->FormShow();
  // The constructor's Redraw ran before FormShow filled the state, so the widgets are refreshed
  // again here.
  view.Redraw();
  // Returns true only when the model closed with accepted.
  return view.exec() == QDialog::Accepted;
}

}  // namespace gateway::pay_forms
