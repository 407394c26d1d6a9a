/*
 * Draws the main form from HandSetMenus and the service parts it exposes. Each menu action calls
 * the matching HandSetMenus command and then Redraw, which brings the handset list, run list,
 * request log and window visibility up to date; the screen's loop also calls Redraw after every
 * service turn. The view remembers just enough of what it drew, the newest run number and the
 * log's size and tail, to append rows and reload the log only when they change. The close button
 * only hides the window.
 */
#include "backend/forms/hand_set_view.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "backend/forms/base_info_view.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/run_list.h"

namespace backend {

namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds a flat, read-only list that selects whole rows, with the given headers; both lists use
// it.
QTreeWidget* ReportList(QWidget* parent, const char* name,
                        const QStringList& columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setHeaderLabels(columns);
  return list;
}

}  // namespace

HandSetView::HandSetView(HandSetMenus& menus, QWidget* parent)
    : QMainWindow(parent), menus_(menus) {
  setWindowTitle(Q(menus_.state().caption));
  auto* operations = menuBar()->addMenu(QString::fromUtf8("操作"));
  connect(operations->addAction(QString::fromUtf8("菜品更新")),
          &QAction::triggered, this, [this] {
            menus_.N2Click();
            Redraw();
          });
  connect(operations->addAction(QString::fromUtf8("显示日志")),
          &QAction::triggered, this, [this] {
            menus_.mbtnLogViewClick();
            Redraw();
          });
  connect(operations->addAction(QString::fromUtf8("清除日志")),
          &QAction::triggered, this, [this] {
            menus_.mbtnClearLogClick();
            Redraw();
          });
  QAction* settings = operations->addAction(QString::fromUtf8("系统设置"));
  settings->setObjectName("mbtnConnect");
  connect(settings, &QAction::triggered, this, [this] { mbtnConnectClick(); });
  operations->addSeparator();
  connect(operations->addAction(QString::fromUtf8("退出")), &QAction::triggered,
          this, [this] { menus_.mbtnCloseMClick(); });
  connect(menuBar()->addAction(QString::fromUtf8("隐藏")), &QAction::triggered,
          this, [this] {
            menus_.N1Click();
            Redraw();
          });
  auto* help = menuBar()->addMenu(QString::fromUtf8("帮助"));
  connect(help->addAction(QString::fromUtf8("更新日志")), &QAction::triggered,
          this, [this] {
            const QString file = QString::fromStdString(
                (menus_.parts().app_dir / "更新说明.txt").string());
            // When the file is missing, the action does nothing and shows no message.
            if (QFileInfo::exists(file)) {
              QDesktopServices::openUrl(QUrl::fromLocalFile(file));
            }
          });
  connect(help->addAction(QString::fromUtf8("关于")), &QAction::triggered, this,
          [this] {
            QMessageBox::information(this, QString::fromUtf8("关于"),
                                     Q(menus_.AboutText()));
          });

  auto* body = new QSplitter(Qt::Vertical, this);
  auto* lists = new QSplitter(Qt::Horizontal, body);
  hand_info_ =
      ReportList(lists, "LstvHandInfo",
                 {QString::fromUtf8("序"), QString::fromUtf8("设备号"),
                  QString::fromUtf8("操作员"), QString::fromUtf8("归属款台")});
  // RedrawHandSets still fills the hidden pay-bill computer column.
  hand_info_->setColumnHidden(3, true);
  hand_info_->setColumnWidth(0, 40);
  hand_info_->setColumnWidth(1, 70);
  run_info_ =
      ReportList(lists, "LstvRunInfo",
                 {QString::fromUtf8("序号"), QString::fromUtf8("设备号"),
                  QString::fromUtf8("时间"), QString::fromUtf8("描述")});
  run_info_->setColumnWidth(0, 60);
  run_info_->setColumnWidth(1, 70);
  run_info_->setColumnWidth(2, 150);
  lists->setSizes({220, 524});
  info_ = new QPlainTextEdit(body);
  info_->setObjectName("mmInfo");
  info_->setReadOnly(true);
  info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setCentralWidget(body);
  // The three panels stretch equally and hold the banner, date and version. They are set once,
  // because HandSetMenus sets those texts only in its constructor.
  for (QLabel*& panel : status_) {
    panel = new QLabel(this);
    statusBar()->addWidget(panel, 1);
  }
  status_[0]->setText(Q(menus_.state().status_banner));
  status_[1]->setText(Q(menus_.state().status_date));
  status_[2]->setText(Q(menus_.state().status_version));
  resize(744, 487);
  // The first Redraw fills the lists and applies the menus' visibility, so the window may be
  // hidden right away.
  Redraw();
}

void HandSetView::mbtnConnectClick() {
  // The form and dialog live only for this call, and exec blocks until the form's state closes the
  // dialog. Edits reach menus_.settings(), as the settings test shows.
  TfrmBaseInfo form(menus_.settings(), menus_.SettingsServices());
  // FormCreate must run before the dialog is built, because the dialog reads the form's state in
  // its constructor.
  form.FormCreate();
  BaseInfoView dialog(form, this);
  dialog.exec();
}

void HandSetView::closeEvent(QCloseEvent* event) {
  // The window's close button hides it; 退出 ends the service.
  event->ignore();
  // The check comes first because N1Click toggles; without it, closing an already hidden window
  // would show it again.
  if (menus_.state().visible) menus_.N1Click();
  Redraw();
}

void HandSetView::Redraw() {
  RedrawHandSets();
  RedrawRunList();
  info_->setVisible(menus_.state().log_visible);
  if (menus_.state().log_visible) {
    const std::string& text = menus_.parts().request_log.text();
    // The log only grows, or loses its oldest lines: redrawn when it changed.
    const std::string tail =
        text.substr(text.size() - std::min<std::size_t>(text.size(), 64));
    // Equal size and equal tail are taken to mean no change, so the whole text is not set again on
    // every turn. The comparison runs only while the log is visible, so a log changed while hidden
    // is reloaded when it is shown again.
    if (text.size() != shown_log_bytes_ || tail != shown_log_tail_) {
      info_->setPlainText(Q(text));
      info_->moveCursor(QTextCursor::End);
      shown_log_bytes_ = text.size();
      shown_log_tail_ = tail;
    }
  }
  // Visibility is applied last, so a hidden window is still kept up to date for when it reappears.
  setVisible(menus_.state().visible);
}

void HandSetView::RedrawHandSets() {
  const std::vector<HandSetRow>& rows = menus_.parts().hand_sets.rows();
  // Items are rebuilt only when the count changes. Otherwise a cell is rewritten only when its
  // text differs, which avoids clearing the list on every turn.
  if (hand_info_->topLevelItemCount() != static_cast<int>(rows.size())) {
    hand_info_->clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      hand_info_->addTopLevelItem(new QTreeWidgetItem(hand_info_));
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* item = hand_info_->topLevelItem(static_cast<int>(i));
    const HandSetRow& row = rows[i];
    // The cell order matches the headers: number, device, operator, pay-bill computer.
    const std::string* cells[] = {&row.HandSet_ID, &row.device,
                                  &row.operator_id, &row.PayBillComputer};
    for (int column = 0; column < 4; ++column) {
      const QString text = Q(*cells[column]);
      if (item->text(column) != text) item->setText(column, text);
    }
  }
}

void HandSetView::RedrawRunList() {
  const auto& rows = menus_.parts().run_list.rows();
  // 清除日志 starts the numbers again: everything is drawn anew.
  if (rows.empty() || rows.back().number < last_run_number_) {
    run_info_->clear();
    last_run_number_ = 0;
  }
  bool added = false;
  for (const RunRow& row : rows) {
    // Rows are skipped by number, so only new rows are appended; this depends on numbers
    // increasing along the list.
    if (row.number <= last_run_number_) continue;
    auto* item = new QTreeWidgetItem(
        {QString::number(row.number), Q(row.source), Q(row.time), Q(row.text)});
    run_info_->addTopLevelItem(item);
    last_run_number_ = row.number;
    added = true;
  }
  // As many rows as the service keeps; the oldest go first.
  while (run_info_->topLevelItemCount() >
         static_cast<int>(RunList::kMaxRunRows)) {
    // takeTopLevelItem returns ownership of the item, so it must be deleted here.
    delete run_info_->takeTopLevelItem(0);
  }
  if (added) run_info_->scrollToBottom();
}

}  // namespace backend
