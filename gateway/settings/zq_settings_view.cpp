/*
 * Builds the settings dialog's widgets from the state of a TfrmZQset form and sends each user
 * change back to that form at once, so the form holds the edits and the widgets hold no copy of
 * their own. Each page builder reads form_.state() to fill its controls and only then connects
 * their signals, so filling a control never echoes back into the form. The tab index doubles as a
 * SettingsPage value, so the four built-in tabs must stay in that enum's order. Closing goes
 * through the form: OK asks it to save and accepts only on its kOk result, while Cancel and the
 * payment settings buttons always reject.
 */
#include "gateway/settings/zq_settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace gateway::settings {
namespace {

// Passes the length explicitly, so the string_view need not be null-terminated; the bytes are read
// as UTF-8, the same encoding ToStd writes back.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }

// The password column: never shows what it holds; edits in a password field.
class PasswordDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale&) const override {
    // Any non-empty value draws as the same six mask characters, so neither the password nor its
    // length shows; an empty cell draws blank.
    return value.toString().isEmpty() ? QString() : QString(6, QChar(0x25cf));
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // The base editor for text data is a QLineEdit; qobject_cast yields null for any other editor
    // type, which is then returned as it is.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setEchoMode(QLineEdit::Password);
    return editor;
  }
};

// The menu column: one of the four menus.
class MenuDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    // Parented to `parent`, the combo box belongs to the view; its list is rebuilt from
    // kMenuChoices each time a menu cell is edited.
    auto* box = new QComboBox(parent);
    for (const std::string_view choice : kMenuChoices)
      box->addItem(ToQString(choice));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    // Selects the choice whose text equals the cell's text; findText returns -1 when none matches.
    box->setCurrentIndex(box->findText(index.data().toString()));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // Writes the chosen text rather than its index, so the cell keeps the menu's name.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }
};

QTableWidgetItem* FixedItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Only the editable flag is cleared; the item stays selectable and enabled, and more flags, such
  // as user-checkable in PaymentGrid, can be added afterwards.
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

ZqSettingsView::ZqSettingsView(TfrmZQset& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  setObjectName("frmZQset");
  setWindowTitle(QString::fromUtf8("系统设置"));
  setFixedSize(570, 518);
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  pages_->setDocumentMode(true);
  // The currentChanged handler casts the tab index straight to SettingsPage (ShowPage(3) gives
  // kCloudPos), so these four tabs must stay in the enum's order and pages from AddPage come after
  // them.
  pages_->addTab(GatewayPage(), QString::fromUtf8("点菜服务网关配置"));
  pages_->addTab(OtherPage(), QString::fromUtf8("其它设置"));
  pages_->addTab(PayCardPage(), QString::fromUtf8("支付刷卡设置"));
  pages_->addTab(CloudPosPage(), QString::fromUtf8("通用云POS"));
  layout->addWidget(pages_);
  // Connected after the tabs exist, so the first addTab, which makes tab 0 current, is not
  // reported to the form.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    form_.SetPage(static_cast<SettingsPage>(index));
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("btOK");
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setObjectName("btCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  // Opens on the page the form's state last recorded.
  ShowPage(static_cast<int>(form_.state().page));
}

void ZqSettingsView::AddPage(QWidget* page, const QString& title) {
  // The tab widget takes the page as a child, so it is deleted with the dialog.
  page->setParent(pages_);
  pages_->addTab(page, title);
}

void ZqSettingsView::ShowPage(int index) {
  // setCurrentIndex emits currentChanged only when the index actually changes; the explicit
  // SetPage after it tells the form even when the page is already current, as with page 0 at
  // construction.
  pages_->setCurrentIndex(index);
  form_.SetPage(static_cast<SettingsPage>(index));
}

void ZqSettingsView::AddEdit(QGridLayout* grid, int row, int column,
                             const QString& label, const char* name,
                             int max_length, bool masked) {
  // texts.at throws std::out_of_range when the form's state has no text for `name`, so every
  // control name used here must be one the form already knows.
  auto* edit = new QLineEdit(ToQString(form_.state().texts.at(name)));
  edit->setObjectName(name);
  // A max_length of 0 keeps QLineEdit's default limit; masked shows only echo characters, as for
  // keys and passwords.
  if (max_length > 0) edit->setMaxLength(max_length);
  if (masked) edit->setEchoMode(QLineEdit::Password);
  grid->addWidget(new QLabel(label), row, column);
  grid->addWidget(edit, row, column + 1);
  // The lambda keeps its own std::string copy of the control name to hand to SetText.
  const std::string control = name;
  // textEdited fires only on user typing, not on setText, so the initial value above is never sent
  // back to the form.
  connect(edit, &QLineEdit::textEdited, this,
          [this, control](const QString& text) {
            form_.SetText(control, ToStd(text));
          });
}

QHBoxLayout* ZqSettingsView::ShortEditRow(const char* before, const char* name,
                                          const char* after, int max_length) {
  // Same state lookup, and the same requirement that the form knows `name`, as AddEdit; the field
  // is capped at 60 pixels wide.
  auto* edit = new QLineEdit(ToQString(form_.state().texts.at(name)));
  edit->setObjectName(name);
  edit->setMaximumWidth(60);
  if (max_length > 0) edit->setMaxLength(max_length);
  const std::string control = name;
  connect(edit, &QLineEdit::textEdited, this,
          [this, control](const QString& text) {
            form_.SetText(control, ToStd(text));
          });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QString::fromUtf8(before)));
  row->addWidget(edit);
  // An empty `after` adds no trailing label; the stretch is always the last item, which
  // CloudPosPage relies on when it inserts before it.
  if (*after != '\0') row->addWidget(new QLabel(QString::fromUtf8(after)));
  row->addStretch();
  return row;
}

QCheckBox* ZqSettingsView::AddCheck(const QString& text, const char* name) {
  auto* box = new QCheckBox(text);
  box->setObjectName(name);
  // Set before the connect, so the initial state is not sent; afterwards every toggle, by user or
  // code, calls SetCheck. checks.at throws when the form has no check for `name`.
  box->setChecked(form_.state().checks.at(name));
  const std::string control = name;
  connect(box, &QCheckBox::toggled, this,
          [this, control](bool checked) { form_.SetCheck(control, checked); });
  return box;
}

QWidget* ZqSettingsView::GatewayPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* devices = new QGroupBox(QString::fromUtf8("设备列表"));
  auto* devices_layout = new QVBoxLayout(devices);
  devices_layout->addWidget(DeviceGrid());
  // Stretch factor 1 gives the device grid the page's spare height, leaving the check-box group
  // its natural size.
  layout->addWidget(devices, 1);
  auto* other = new QGroupBox(QString::fromUtf8("其他设置"));
  auto* grid = new QGridLayout(other);
  grid->addWidget(AddCheck(QString::fromUtf8("发送后退出"), "cbSendClose"), 0,
                  0);
  grid->addWidget(AddCheck(QString::fromUtf8("退单直接发送"), "cbDelSend"), 0,
                  1);
  grid->addWidget(AddCheck(QString::fromUtf8("输出调试日志"), "cbDebug"), 1, 0);
  grid->addWidget(
      AddCheck(QString::fromUtf8("DC指令中忽略做法加价"), "cbDisableZuofPrice"),
      1, 1);
  layout->addWidget(other);
  return page;
}

QTableWidget* ZqSettingsView::DeviceGrid() {
  const std::vector<DeviceRow>& rows = form_.state().mobiles;
  // One row per entry of the form's mobiles list, whatever its count; each entry is indexed by the
  // kCol* column constants.
  mobiles_ = new QTableWidget(static_cast<int>(rows.size()), kDeviceColumns);
  mobiles_->setObjectName("asgMobiles");
  mobiles_->setHorizontalHeaderLabels(
      {"", QString::fromUtf8("设备号"), QString::fromUtf8("名称"), "",
       QString::fromUtf8("台号"), QString::fromUtf8("登录"),
       QString::fromUtf8("密码"), QString::fromUtf8("菜单")});
  mobiles_->verticalHeader()->setVisible(false);
  mobiles_->verticalHeader()->setDefaultSectionSize(22);
  mobiles_->setItemDelegateForColumn(kColPassword,
                                     new PasswordDelegate(mobiles_));
  mobiles_->setItemDelegateForColumn(kColMenu, new MenuDelegate(mobiles_));
  // Lowered so the mark column can really be as narrow as the 2 pixels given below.
  mobiles_->horizontalHeader()->setMinimumSectionSize(2);
  const int widths[kDeviceColumns] = {36, 110, 60, 2, 60, 60, 70, 60};
  for (int column = 0; column < kDeviceColumns; ++column)
    mobiles_->setColumnWidth(column, widths[column]);
  // Cells are filled before the itemChanged connect below, so filling sends nothing to the form;
  // the id and mark cells are read-only.
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    for (int column = 0; column < kDeviceColumns; ++column) {
      const QString text = ToQString(rows[static_cast<std::size_t>(row)]
                                         [static_cast<std::size_t>(column)]);
      mobiles_->setItem(row, column,
                        column == kColId || column == kColMark
                            ? FixedItem(text)
                            : new QTableWidgetItem(text));
    }
  }
  connect(mobiles_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) {
            // Changes to the read-only columns are ignored; any other change, from the user or
            // from setText, goes to the form.
            if (item->column() == kColId || item->column() == kColMark) return;
            form_.asgMobilesEditCellDone(item->row(), item->column(),
                                         ToStd(item->text()));
            // The form can change a row's mark when one of its cells is edited (a desk edit gives
            // "*" in the view's test), so the mark cell is reread from the state; the blocker
            // stops that setText from emitting itemChanged.
            const QSignalBlocker blocker(mobiles_);
            mobiles_->item(item->row(), kColMark)
                ->setText(ToQString(
                    form_.state().mobiles[static_cast<std::size_t>(item->row())]
                                         [kColMark]));
          });
  return mobiles_;
}

QWidget* ZqSettingsView::OtherPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* top = new QGridLayout;
  AddEdit(top, 0, 0, QString::fromUtf8("首页电话:"), "edtPadPhone");
  AddEdit(top, 1, 0, QString::fromUtf8("微信二维码地址:"), "edtWxBarcode");
  layout->addLayout(top);

  auto* print = new QGroupBox(QString::fromUtf8("账单打印"));
  print->setToolTip(
      QString::fromUtf8("如果后台不支持，可以在这边直接指定打印机输出账单"));
  auto* print_layout = new QHBoxLayout(print);
  auto* printers = new QComboBox;
  printers->setObjectName("cbDefaultPrinter");
  printers->setEditable(true);
  // The combo is editable, so a printer outside the list can be typed; items and the stored text
  // are both set before the connect, so neither reaches the form.
  for (const std::string& name : form_.state().printers)
    printers->addItem(ToQString(name));
  printers->setCurrentText(
      ToQString(form_.state().texts.at("cbDefaultPrinter")));
  // currentTextChanged fires on both picking and typing, so every keystroke updates the form.
  connect(printers, &QComboBox::currentTextChanged, this,
          [this](const QString& text) {
            form_.SetText("cbDefaultPrinter", ToStd(text));
          });
  print_layout->addWidget(printers);
  layout->addWidget(print);

  auto* ibox = new QGroupBox(QString::fromUtf8("盒子支付"));
  auto* ibox_grid = new QGridLayout(ibox);
  AddEdit(ibox_grid, 0, 0, QString::fromUtf8("商户号"), "edtiBoxApiKey");
  AddEdit(ibox_grid, 0, 2, "AppCode", "edtiBoxAppCode");
  // A max_length of 0 keeps the default limit while masking the key.
  AddEdit(ibox_grid, 1, 0, "MD5key", "edtiBoxMD5key", 0, true);
  layout->addWidget(ibox);

  auto* scale = new QGroupBox(QString::fromUtf8("例中大比例设置"));
  auto* scale_grid = new QGridLayout(scale);
  // Each ratio field is capped at four characters.
  AddEdit(scale_grid, 0, 0, QString::fromUtf8("中份比例"), "edtMidStyle", 4);
  AddEdit(scale_grid, 0, 2, QString::fromUtf8("大份比例"), "edtBigStyle", 4);
  scale_grid->addWidget(
      new QLabel(QString::fromUtf8("（只当菜品单位为\"例\"时生效）")), 1, 0, 1,
      4);
  layout->addWidget(scale);

  auto* wx = new QGroupBox(QString::fromUtf8("微信平台设置"));
  auto* wx_grid = new QGridLayout(wx);
  AddEdit(wx_grid, 0, 0, QString::fromUtf8("门店编号"), "edtiwxShopid");
  AddEdit(wx_grid, 0, 2, "ApiKey", "edtiwxAppKey", 0, true);
  wx_grid->addWidget(AddCheck(QString::fromUtf8("启用平台通卡"), "cbiwxCard"),
                     1, 0, 1, 2);
  layout->addWidget(wx);

  auto* bottom = new QGridLayout;
  auto* startup = new QCheckBox(QString::fromUtf8("开机启动"));
  startup->setObjectName("cbStartup");
  // Unlike the other check boxes, start-up has its own state field and goes through cbStartupClick
  // instead of SetCheck.
  startup->setChecked(form_.state().startup);
  connect(startup, &QCheckBox::toggled, this,
          [this](bool checked) { form_.cbStartupClick(checked); });
  bottom->addWidget(startup, 0, 0);
  bottom->addWidget(
      AddCheck(QString::fromUtf8("下单需要客人手牌"), "cbxUseCustomerRFID"), 0,
      1);
  bottom->addWidget(
      AddCheck(QString::fromUtf8("下单需要员工手牌"), "cbxUseStaffRFID"), 0, 2);
  bottom->addLayout(ShortEditRow("结账锁台", "edtCheckoutLockDesk", "秒"), 1, 0,
                    1, 3);
  layout->addLayout(bottom);
  layout->addStretch();
  return page;
}

QWidget* ZqSettingsView::PayCardPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  auto* mode = new QComboBox;
  mode->setObjectName("cbSelfOrderDish");
  for (const char* item :
       {"1.先刷卡", "2.后结算", "3.收银台结算", "4.快速点菜"})
    mode->addItem(QString::fromUtf8(item));
  // The index follows the order of the four item strings, 0 for the first; connected afterwards,
  // so only later choices reach SetSelfOrderDish.
  mode->setCurrentIndex(form_.state().self_order_dish);
  connect(mode, &QComboBox::currentIndexChanged, this,
          [this](int index) { form_.SetSelfOrderDish(index); });
  auto* mode_row = new QHBoxLayout;
  mode_row->addWidget(new QLabel(QString::fromUtf8("自助模式")));
  mode_row->addWidget(mode);
  mode_row->addStretch();
  grid->addLayout(mode_row, 0, 0, 1, 2);
  grid->addLayout(ShortEditRow("闲置", "edtIdle", "秒返回主界面"), 1, 0, 1, 2);
  grid->addLayout(ShortEditRow("上菜时间倒计时", "edtBillTimeout", "分钟"), 2,
                  0, 1, 2);
  grid->addWidget(
      AddCheck(QString::fromUtf8("会员卡号允许输入"), "cbInputCardID"), 3, 0, 1,
      2);
  grid->addWidget(
      AddCheck(QString::fromUtf8("会员卡需要验证密码"), "cbCardNeedPwd"), 4, 0,
      1, 2);
  layout->addLayout(grid);
  auto* pay = new QPushButton(QString::fromUtf8("支付宝微信收单设置"));
  pay->setObjectName("Button1");
  // This button and the one on the cloud POS page both open the payment settings through
  // PaySettings.
  connect(pay, &QPushButton::clicked, this, [this] { PaySettings(); });
  auto* pay_row = new QHBoxLayout;
  pay_row->addWidget(pay);
  pay_row->addStretch();
  layout->addLayout(pay_row);
  layout->addStretch();
  return page;
}

QWidget* ZqSettingsView::CloudPosPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  QHBoxLayout* top = ShortEditRow("默认台号：", "edtWMZuot", "", 4);
  // count() - 1 is the stretch ShortEditRow puts last: with `after` empty the row holds label,
  // field and stretch, so the check box goes in at index 2, just before the stretch.
  top->insertWidget(top->count() - 1,
                    AddCheck(QString::fromUtf8("使用快餐牌号"), "cbUSEKCDESK"));
  layout->addLayout(top);

  auto* functions = new QGroupBox(QString::fromUtf8("开启"));
  auto* functions_row = new QHBoxLayout(functions);
  // names and on are parallel to each other and to the member pointers in SendPosFunc: index i
  // must be the same function in all three tables.
  const char* names[7][2] = {{"点单", "cbxDish"},     {"结账", "cbCheckOut"},
                             {"付款", "cbQuickOut"},  {"快餐", "cbFastfood"},
                             {"先点", "cbDishFirst"}, {"会员", "cbMember"},
                             {"叫号", "cbQueue"}};
  const PosFunc& pos = form_.state().pos_func;
  const bool on[7] = {pos.order,      pos.check_out, pos.payment, pos.fast_food,
                      pos.dish_first, pos.member,    pos.queue};
  for (int i = 0; i < 7; ++i) {
    pos_boxes_[i] = new QCheckBox(QString::fromUtf8(names[i][0]));
    pos_boxes_[i]->setObjectName(names[i][1]);
    pos_boxes_[i]->setChecked(on[i]);
    // Connected after setChecked, so building the page sends nothing; any later toggle resends all
    // seven values together.
    connect(pos_boxes_[i], &QCheckBox::toggled, this,
            [this] { SendPosFunc(); });
    functions_row->addWidget(pos_boxes_[i]);
  }
  layout->addWidget(functions);

  auto* methods = new QGroupBox(QString::fromUtf8("支付方式列表"));
  auto* methods_layout = new QVBoxLayout(methods);
  methods_layout->addWidget(PaymentGrid());
  auto* pay = new QPushButton(QString::fromUtf8("支付宝微信收单设置"));
  pay->setObjectName("btPayCfg");
  connect(pay, &QPushButton::clicked, this, [this] { PaySettings(); });
  auto* pay_row = new QHBoxLayout;
  pay_row->addStretch();
  pay_row->addWidget(pay);
  methods_layout->addLayout(pay_row);
  // Stretch factors 5 and 4 split the page's height between the payment group and the template
  // tabs.
  layout->addWidget(methods, 5);
  layout->addWidget(TemplateTabs(), 4);
  return page;
}

QTableWidget* ZqSettingsView::PaymentGrid() {
  const std::vector<gateway::data::TSubject>& subjects = form_.state().subjects;
  auto* grid = new QTableWidget(static_cast<int>(subjects.size()), 5);
  grid->setObjectName("asgZFFS");
  grid->setHorizontalHeaderLabels(
      {QString::fromUtf8("编号"), QString::fromUtf8("支付方式"),
       QString::fromUtf8("代码"), QString::fromUtf8("启用"),
       QString::fromUtf8("参数")});
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(22);
  // Only the first four columns get fixed widths; the last (parameter) column takes the rest.
  grid->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {40, 100, 60, 40};
  for (int column = 0; column < 4; ++column)
    grid->setColumnWidth(column, widths[column]);
  for (int row = 0; row < static_cast<int>(subjects.size()); ++row) {
    const gateway::data::TSubject& s = subjects[static_cast<std::size_t>(row)];
    grid->setItem(row, 0, new QTableWidgetItem(ToQString(s.Code)));
    grid->setItem(row, 1, new QTableWidgetItem(ToQString(s.Name)));
    grid->setItem(row, 2, new QTableWidgetItem(ToQString(s.ShortCode)));
    // The enabled cell has no text to edit, only a check box the user can toggle.
    auto* enabled = FixedItem(QString());
    enabled->setFlags(enabled->flags() | Qt::ItemIsUserCheckable);
    enabled->setCheckState(s.Enabled ? Qt::Checked : Qt::Unchecked);
    grid->setItem(row, 3, enabled);
    grid->setItem(row, 4, new QTableWidgetItem(ToQString(s.Param)));
  }
  connect(grid, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) {
            // Column 3 changes are check toggles and reach the form as a bool at once, before OK;
            // changes in any other column, the code included, go as text.
            if (item->column() == 3) {
              form_.asgZFFSCheckBoxClick(item->row(),
                                         item->checkState() == Qt::Checked);
            } else {
              form_.asgZFFSEditCellDone(item->row(), item->column(),
                                        ToStd(item->text()));
            }
          });
  return grid;
}

QWidget* ZqSettingsView::TemplateTabs() {
  auto* tabs = new QTabWidget;
  tabs->setObjectName("PageControl2");
  // Tabs appear in the order 1, 3, 2, while each entry finds its template by number as
  // models[number - 1], so number 3 reads mod3.
  const struct {
    int number;
    const char* name;
    const char* title;
  } memos[] = {{1, "mMod1", "对账单模板"},
               {3, "mMod3", "台单模板"},
               {2, "mMod2", "结账单模板"}};
  const TicketTemplate* models[] = {&form_.state().mod1, &form_.state().mod2,
                                    &form_.state().mod3};
  for (const auto& memo : memos) {
    auto* edit = new QPlainTextEdit(ToQString(models[memo.number - 1]->text));
    edit->setObjectName(memo.name);
    const int number = memo.number;
    // The initial text was given to the constructor before this connect, so only later changes
    // send the whole text to the form, once per change.
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, number] {
      form_.SetTemplateText(number, ToStd(edit->toPlainText()));
    });
    tabs->addTab(edit, QString::fromUtf8(memo.title));
  }
  return tabs;
}

void ZqSettingsView::SendPosFunc() {
  PosFunc boxes;
  // The order of these member pointers must match pos_boxes_, which CloudPosPage filled from its
  // names table: fields[i] takes box i.
  bool PosFunc::*fields[7] = {&PosFunc::order,      &PosFunc::check_out,
                              &PosFunc::payment,    &PosFunc::fast_food,
                              &PosFunc::dish_first, &PosFunc::member,
                              &PosFunc::queue};
  for (int i = 0; i < 7; ++i) boxes.*fields[i] = pos_boxes_[i]->isChecked();
  // The form always gets every one of the seven flags at once, not only the one toggled.
  form_.SetPosFunc(boxes);
}

void ZqSettingsView::Ok() {
  // A cell still being edited counts as typed.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  // The form decides whether saving worked; when its result is not kOk the dialog stays open.
  form_.sb_saveClick();
  if (form_.result() == TfrmZQset::Result::kOk) accept();
}

void ZqSettingsView::Cancel() {
  // The form hears of the cancel before the dialog closes as rejected.
  form_.sb_exitClick();
  reject();
}

void ZqSettingsView::PaySettings() {
  // Hidden first so the dialog is off screen while btPayCfgClick runs, then closed as rejected
  // whatever that call did; the view's test expects the form's result to be kCancel afterwards.
  hide();
  form_.btPayCfgClick();
  reject();
}

}  // namespace gateway::settings
