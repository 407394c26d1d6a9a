#include "platform/ui/form_widgets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <utility>

namespace platform::ui {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QColor FromWindowsColour(int colour) {
  return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

QTableWidget* MakeGrid(const char* name, const QStringList& titles,
                       QWidget* parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(titles.size()), parent);
  grid->setObjectName(name);
  grid->setHorizontalHeaderLabels(titles);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem();
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    grid->setItem(row, column, item);
  }
  if (item->text() != text) item->setText(text);
}

void SetEditText(QLineEdit* edit, const std::string& text) {
  const QString value = Q(text);
  if (edit->text() != value) edit->setText(value);
}

namespace {

void PressKey(int key) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) return;
  const QString text =
      key == Qt::Key_Return ? QString("\r")
      : key == Qt::Key_Backspace
          ? QString("\b")
          : (key == Qt::Key_Period ? QString(".")
                                   : QString(QChar('0' + (key - Qt::Key_0))));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

}  // namespace

QWidget* MakeKeypad(QWidget* parent, bool with_point) {
  auto* panel = new QWidget(parent);
  panel->setObjectName("pnlKey");
  auto* keys = new QGridLayout(panel);
  const std::pair<const char*, int> keypad[] = {
      {"1", Qt::Key_1},        {"2", Qt::Key_2},
      {"3", Qt::Key_3},        {"4", Qt::Key_4},
      {"5", Qt::Key_5},        {"6", Qt::Key_6},
      {"7", Qt::Key_7},        {"8", Qt::Key_8},
      {"9", Qt::Key_9},        {"0", Qt::Key_0},
      {".", Qt::Key_Period},   {"清除", Qt::Key_Backspace},
      {"确定", Qt::Key_Return}};
  for (std::size_t i = 0; i < std::size(keypad); ++i) {
    auto* key = new QPushButton(QString::fromUtf8(keypad[i].first), panel);
    key->setFocusPolicy(Qt::NoFocus);
    key->setAutoDefault(false);
    key->setMinimumSize(56, 40);
    const int code = keypad[i].second;
    if (code == Qt::Key_Period) key->setEnabled(with_point);
    QObject::connect(key, &QPushButton::clicked, panel,
                     [code] { PressKey(code); });
    keys->addWidget(key, static_cast<int>(i / 3), static_cast<int>(i % 3));
  }
  return panel;
}

bool IsFieldExit(const QEvent* focus_out) {
  const Qt::FocusReason reason =
      static_cast<const QFocusEvent*>(focus_out)->reason();
  return reason != Qt::ActiveWindowFocusReason &&
         reason != Qt::PopupFocusReason;
}

void ApplyFocusRequest(const std::map<std::string, QWidget*>& controls,
                       const std::string& name, int serial, int& applied) {
  if (serial == applied) return;
  applied = serial;
  const auto found = controls.find(name);
  if (found != controls.end() && found->second->isEnabled()) {
    found->second->setFocus(Qt::OtherFocusReason);
  }
}

int FormKey(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Down:
      return 40;
    default:
      return 0;
  }
}

}  // namespace platform::ui
