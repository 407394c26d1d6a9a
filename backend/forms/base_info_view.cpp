/*
 * Builds the modal settings dialog over a TfrmBaseInfo. The constructor lays out the fields, fills
 * them once from the form's state, and then forwards each typed edit or toggle to the form's
 * matching handler. The form decides the outcome: OK and Cancel call its handlers, and Redraw
 * closes the dialog only when the form's state says closed, taking Accepted or Rejected from that
 * state. The form must have run FormCreate first, since its state is read during construction.
 */
#include "backend/forms/base_info_view.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace backend {

namespace {

// Converts by the view's byte length, so the string_view needs no terminating null.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

BaseInfoView::BaseInfoView(TfrmBaseInfo& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle(QString::fromUtf8("基本设置"));
  setModal(true);
  QFont font = this->font();
  font.setPixelSize(16);
  setFont(font);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QLabel(QString::fromUtf8("手持服务的数据库与启动设置"), this);
  top->setObjectName("lbTop");
  outer->addWidget(top);

  auto* group = new QGroupBox(QString::fromUtf8("系统基础设置"), this);
  group->setObjectName("GroupBox1");
  auto* fields = new QFormLayout(group);
  // Each field gets an object name so that findChild can locate its widget, and rows appear in the
  // order the helper is called.
  const auto edit = [&](const char* name, const char* label) {
    auto* line = new QLineEdit(group);
    line->setObjectName(name);
    fields->addRow(QString::fromUtf8(label), line);
    return line;
  };
  // The connection string runs across the whole group, under its label.
  auto* conn_string_label =
      new QLabel(QString::fromUtf8("数据库连接："), group);
  conn_string_ = new QLineEdit(group);
  conn_string_->setObjectName("edtConnString");
  // These two rows have no form label, so the label and the edit each span the full width; each
  // row therefore needs its own setRowVisible call below.
  fields->addRow(conn_string_label);
  fields->addRow(conn_string_);
  server_ = edit("edtServer", "连接服务器：");
  user_id_ = edit("edtUserID", "数据库用户名：");
  psd_ = edit("edtPsd", "数据库密码：");
  // The echo mode only masks what is drawn; the text set below is whatever the state holds.
  psd_->setEchoMode(QLineEdit::Password);
  zq_ = edit("edtZq", "手持程序名：");
  const auto check = [&](const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), group);
    box->setObjectName(name);
    fields->addRow(box);
    return box;
  };
  auto_run_ = check("ckbxAutoRun", "自动启动");
  auto_update_ = check("ckbxAutoUpdateDishs", "启动自动更新菜品");
  show_vip_price_ =
      check("ckbxShowVipPrice", "pad显示会员价(需要重新更新下载资料)");
  outer->addWidget(group, 1);

  auto* panel = new QHBoxLayout;
  panel->addStretch();
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("btnOk");
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setObjectName("btnCancel");
  // A focused Cancel does not become the default button, so Enter does not trigger it.
  cancel->setAutoDefault(false);
  panel->addWidget(ok);
  panel->addWidget(cancel);
  outer->addLayout(panel);

  // The state is read only here to fill the widgets. Later changes in the form do not refresh
  // them; Redraw reads the state again only to check whether the form has closed.
  const BaseInfoState& s = form_.state();
  // The connection string the service runs on, or the SQL Server keys.
  fields->setRowVisible(conn_string_label, s.conn_string_shown);
  fields->setRowVisible(conn_string_, s.conn_string_shown);
  // Server and user ID show only when the connection string is hidden; the password and program
  // name rows stay visible in both modes.
  fields->setRowVisible(server_, !s.conn_string_shown);
  fields->setRowVisible(user_id_, !s.conn_string_shown);
  conn_string_->setText(Q(s.edtConnString));
  conn_string_->setToolTip(Q(s.edtConnString));
  // Scrolls back to the start so a long string shows its beginning rather than its end.
  conn_string_->setCursorPosition(0);
  server_->setText(Q(s.edtServer));
  user_id_->setText(Q(s.edtUserID));
  psd_->setText(Q(s.edtPsd));
  zq_->setText(Q(s.edtZq));
  auto_run_->setChecked(s.ckbxAutoRun);
  auto_update_->setChecked(s.ckbxAutoUpdateDishs);
  show_vip_price_->setChecked(s.ckbxShowVipPrice);

  // Only what the person types reaches the model (the mask is no password).
  connect(conn_string_, &QLineEdit::textEdited, this,
          [this](const QString& text) {
            form_.edtConnStringChange(text.toStdString());
          });
  connect(server_, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.edtServerChange(text.toStdString());
  });
  connect(user_id_, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.edtUserIDChange(text.toStdString());
  });
  connect(psd_, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.edtPsdChange(text.toStdString());
  });
  connect(zq_, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.edtZqChange(text.toStdString());
  });
  // toggled also fires for setChecked. The initial setChecked calls above run before these
  // connections, so the starting values do not reach the form as clicks.
  connect(auto_run_, &QCheckBox::toggled, this,
          [this](bool on) { form_.ckbxAutoRunClick(on); });
  connect(auto_update_, &QCheckBox::toggled, this,
          [this](bool on) { form_.ckbxAutoUpdateDishsClick(on); });
  connect(show_vip_price_, &QCheckBox::toggled, this,
          [this](bool on) { form_.ckbxShowVipPriceClick(on); });
  // btnOkClick may leave the form open, for example after a failed check; Redraw closes the dialog
  // only if the state says closed.
  connect(ok, &QPushButton::clicked, this, [this] {
    form_.btnOkClick();
    Redraw();
  });
  // Cancel goes through reject, so Escape, the close button and Cancel all reach the form by the
  // same path.
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // A connection string wants more room than the SQL Server keys.
  resize(s.conn_string_shown ? 520 : 360, 427);
}

// Qt also calls this for Escape and for the window's close button. The base reject is never
// called, so the dialog stays open unless the form's state marks it closed.
void BaseInfoView::reject() {
  form_.btnCancelClick();
  Redraw();
}

void BaseInfoView::Redraw() {
  // done ends exec() with the given result code. If the form has not closed, nothing happens.
  if (form_.state().closed) done(form_.state().accepted ? Accepted : Rejected);
}

}  // namespace backend
