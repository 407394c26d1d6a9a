/*
 * Qt main window over the gateway model. It polls form_.state() every 500 ms and copies the
 * caption, the two text panels and the client rows onto widgets, keeping the last shown state so
 * unchanged parts are skipped. Buttons and the log popup go through ZqMainCommands, and hooks can
 * replace the settings dialog, the menu board, the prompts and file opening. A close by the user
 * only minimises; the window really closes once the model reports terminated, and then the
 * application's loop is asked to quit.
 */
#include "gateway/main_window/zq_main_view.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/subject_list.h"
#include "gateway/menuboard/pad_tools_view.h"
#include "gateway/pay_forms/wait_view.h"
#include "gateway/settings/zq_settings_form.h"
#include "gateway/settings/zq_settings_view.h"
#include "platform/ui/qt_prompts.h"

namespace gateway::main_window {
namespace {

// Converts using the explicit size, so a view with no terminating null keeps its exact bytes as
// UTF-8.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The program's picture in the tray and the title bar.
QIcon ProgramIcon() {
  // Draws a 32x32 rounded square with the letters on a transparent ground, so no image file is
  // needed.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0xc0, 0x39, 0x2b));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(1, 1, 30, 30, 6, 6);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(14);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, "ZQ");
  return QIcon(pixmap);
}

QPlainTextEdit* Panel(const char* name) {
  auto* panel = new QPlainTextEdit;
  panel->setObjectName(name);
  panel->setReadOnly(true);
  panel->setLineWrapMode(QPlainTextEdit::NoWrap);
  return panel;
}

// Shows `lines` in `panel` when they changed, keeping the view at the end.
void ShowLines(QPlainTextEdit* panel, const std::vector<std::string>& lines,
               const std::vector<std::string>& before) {
  // Comparing with the previous lines avoids resetting the text, and the scroll position with it,
  // on every 500 ms poll.
  if (lines == before) return;
  QString text;
  for (const std::string& line : lines) {
    if (!text.isEmpty()) text += '\n';
    text += ToQString(line);
  }
  panel->setPlainText(text);
  panel->moveCursor(QTextCursor::End);
}

}  // namespace

ZqMainView::ZqMainView(gateway::server::TfrmZQMain& form,
                       gateway::data::TMobileMgr& devices,
                       ZqMainViewHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      form_(form),
      devices_(devices),
      hooks_(std::move(hooks)) {
  setObjectName("frmZQMain");
  // Minimise and maximise only: the program ends through 退出系统.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinMaxButtonsHint);
  setWindowIcon(ProgramIcon());
  resize(760, 520);
  // Qt prompts are created here only when the hooks supply none, so prompts_ stays null whenever a
  // hook is given.
  if (hooks_.prompts == nullptr)
    prompts_ = std::make_unique<platform::ui::QtPrompts>(this);
  ZqMainPeers peers;
  peers.devices = &devices_;
  peers.request_lock = &form_.request_lock();
  peers.prompts = hooks_.prompts != nullptr ? hooks_.prompts : prompts_.get();
  // Close requests go to the model, not to the window; the window follows once Refresh sees
  // terminated.
  peers.request_close = [this] { form_.RequestClose(); };
  // Store number and tablet mode are read once here, so the settings command compares against the
  // values at window creation.
  peers.store_no = form_.values().store_no;
  peers.tablet_mode = form_.values().tablet_mode;
  commands_ = std::make_unique<ZqMainCommands>(std::move(peers));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* buttons = new QHBoxLayout;
  const struct {
    const char* name;
    const char* caption;
    void (ZqMainView::*action)();
  } commands[] = {{"sb_xitsz", "系统设置(&O)", &ZqMainView::Settings},
                  {"sb_Tile", "资料管理(&P)", &ZqMainView::MenuBoard},
                  {"sb_guany", "最小化(&M)", &ZqMainView::Minimise},
                  {"sb_Exit", "退出系统", &ZqMainView::Exit}};
  for (const auto& command : commands) {
    auto* button = new QPushButton(QString::fromUtf8(command.caption));
    button->setObjectName(command.name);
    button->setMinimumHeight(32);
    // The member pointer is copied into the lambda because the commands array ends with the
    // constructor.
    const auto action = command.action;
    connect(button, &QPushButton::clicked, this,
            [this, action] { (this->*action)(); });
    buttons->addWidget(button);
  }
  buttons->addStretch();
  layout->addLayout(buttons);

  clients_ = new QTreeWidget;
  clients_->setObjectName("lvClient");
  clients_->setHeaderLabels(
      {QString::fromUtf8("地址"), QString::fromUtf8("状态")});
  clients_->setRootIsDecorated(false);
  // The address takes what the state leaves: nothing to scroll sideways.
  clients_->header()->setStretchLastSection(false);
  clients_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  clients_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  clients_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* popup = new QMenu(this);
  popup->setObjectName("pmLog");
  popup->addAction(QString::fromUtf8("日志查看"))->setEnabled(false);
  popup->addSeparator();
  const struct {
    const char* name;
    const char* caption;
    LogItem item;
  } logs[] = {{"nCpTody", "今日日志", LogItem::kToday},
              {"nDevicetoday", "今日调试日志", LogItem::kTodayDebug},
              {"nCpyes", "昨日日志", LogItem::kYesterday},
              {"nDeviceYes", "昨日调试日志", LogItem::kYesterdayDebug}};
  for (const auto& log : logs) {
    QAction* action = popup->addAction(QString::fromUtf8(log.caption));
    action->setObjectName(log.name);
    // The item is copied into the lambda because logs lives only in the constructor.
    const LogItem item = log.item;
    connect(action, &QAction::triggered, this, [this, item] { OpenLog(item); });
  }
  connect(clients_, &QTreeWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) {
            // The position arrives in viewport coordinates, so it is mapped to the screen before
            // the popup opens.
            popup->popup(clients_->viewport()->mapToGlobal(at));
          });

  upper_ = Panel("Memo1");
  lower_ = Panel("Memo2");
  auto* panels = new QSplitter(Qt::Vertical);
  panels->addWidget(upper_);
  panels->addWidget(lower_);
  panels->setStretchFactor(0, 3);
  panels->setStretchFactor(1, 2);
  auto* body = new QSplitter(Qt::Horizontal);
  body->addWidget(clients_);
  body->addWidget(panels);
  body->setStretchFactor(0, 1);
  body->setStretchFactor(1, 3);
  // Start sizes of 220 and 540 add up to the 760 width set above; the stretch factors then share
  // later resizes 1:3 sideways and 3:2 downwards.
  body->setSizes({220, 540});
  layout->addWidget(body, 1);
  setCentralWidget(central);

  tray_ = new QSystemTrayIcon(ProgramIcon(), this);
  // Any tray activation restores the window and removes the icon, undoing Minimise.
  connect(tray_, &QSystemTrayIcon::activated, this, [this] {
    showNormal();
    activateWindow();
    tray_->hide();
  });

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  // Refresh also runs once now, so the first state shows before the first 500 ms tick.
  timer_->start(500);
  Refresh();
}

ZqMainView::~ZqMainView() = default;

void ZqMainView::Refresh() {
  if (form_.terminated()) {
    // closing_ lets closeEvent accept this close instead of turning it into a minimise.
    closing_ = true;
    timer_->stop();
    tray_->hide();
    close();
    // Queued: the application's loop may not run yet.
    if (QCoreApplication::instance() != nullptr) {
      QMetaObject::invokeMethod(QCoreApplication::instance(),
                                &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return;
  }
  const gateway::server::ZqMainState state = form_.state();
  if (state.caption != shown_.caption) setWindowTitle(ToQString(state.caption));
  ShowLines(upper_, state.upper_lines, shown_.upper_lines);
  ShowLines(lower_, state.lower_lines, shown_.lower_lines);
  // Rows are reused by position, and new items are appended when the state has more clients than
  // the tree.
  for (std::size_t row = 0; row < state.client_rows.size(); ++row) {
    const auto& client = state.client_rows[row];
    QTreeWidgetItem* item =
        row < static_cast<std::size_t>(clients_->topLevelItemCount())
            ? clients_->topLevelItem(static_cast<int>(row))
            : new QTreeWidgetItem(clients_);
    item->setText(0, ToQString(client.address_text));
    item->setText(1, ToQString(client.state));
  }
  tray_->setToolTip(ToQString(state.caption));
  shown_ = state;
}

void ZqMainView::OpenLog(LogItem item) {
  const std::filesystem::path file =
      LogFileOf(item, std::chrono::system_clock::now());
  // A hook receives the path and nothing is opened here; otherwise the desktop's default program
  // for the file opens it.
  if (hooks_.open_file) {
    hooks_.open_file(file);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(file.string())));
}

bool ZqMainView::RunSettings(bool tablet_mode) {
  if (hooks_.run_settings) return hooks_.run_settings(this, tablet_mode);
  gateway::settings::ZqSettingsPeers peers;
  peers.devices = &devices_;
  peers.subjects = &gateway::data::GetSubjectList();
  peers.request_lock = &form_.request_lock();
  // These prompts live on the stack for this modal run only, and the peers keep only a pointer to
  // them.
  platform::ui::QtPrompts prompts(this);
  peers.prompts = &prompts;
  peers.open_pay_settings = hooks_.open_pay_settings;
  gateway::settings::TfrmZQset form(std::move(peers));
  form.TabletMode = tablet_mode;
  form.FormShow();
  gateway::settings::ZqSettingsView view(form, this);
  if (hooks_.add_settings_pages) hooks_.add_settings_pages(view);
  view.exec();
  // Any way of ending the dialog other than OK counts as cancel.
  return form.result() == gateway::settings::TfrmZQset::Result::kOk;
}

void ZqMainView::Settings() {
  commands_->sb_xitszClick(
      [this](bool tablet_mode) { return RunSettings(tablet_mode); });
  // Refresh runs straight away, since the command may have requested a close and the poll would
  // otherwise wait up to 500 ms.
  Refresh();
}

void ZqMainView::MenuBoard() {
  commands_->sb_TileClick([this] {
    if (hooks_.open_menu_board) {
      hooks_.open_menu_board(this);
      return;
    }
    // A new window at every opening; its boxes and wait window stand over
    // it.
    platform::ui::QtPrompts manager_prompts;
    // The shared QPointer is filled only after the manager exists, so the wait-view factory can
    // find its owner window later and reads null once the manager is gone.
    auto owner = std::make_shared<QPointer<QWidget>>();
    gateway::menuboard::PadToolsView manager(
        form_.request_lock(),
        hooks_.prompts != nullptr ? *hooks_.prompts : manager_prompts,
        gateway::pay_forms::WaitViewFactory(owner), nullptr, this);
    *owner = &manager;
    manager.exec();
  });
}

void ZqMainView::Minimise() {
  // Hiding needs a tray icon to get the window back; without a tray the window is only minimised.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->show();
    hide();
  } else {
    showMinimized();
  }
}

void ZqMainView::Exit() { commands_->sb_ExitClick(); }

void ZqMainView::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Ignored so that the title bar or the desktop only minimises the window; the program ends
  // through Exit or through the model.
  event->ignore();
  showMinimized();
}

}  // namespace gateway::main_window
