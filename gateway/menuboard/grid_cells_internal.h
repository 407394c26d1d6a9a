// The cells of the menu-board pages' grids, shared by their views. GUI
// thread only.
#pragma once

#include <QString>
#include <QTableWidgetItem>
#include <string>

namespace gateway::menuboard {

inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A cell showing `text`; editable on screen only when asked.
inline QTableWidgetItem* Cell(const QString& text, bool editable = false) {
  auto* item = new QTableWidgetItem(text);
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// A check-box cell.
inline QTableWidgetItem* CheckCell(bool checked) {
  QTableWidgetItem* item = Cell("");
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

}  // namespace gateway::menuboard
