/*
 * Implements PadDialogs with Qt: a file-open dialog over the stored parent widget, and opening a
 * local file with the desktop's program for it. UTF-8 views are turned into QString on the way.
 */
#include "gateway/menuboard/qt_pad_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace gateway::menuboard {
namespace {

QString Q(std::string_view text) {
  // Uses the view's size, so the text need not be NUL-terminated.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::optional<std::string> QtPadDialogs::ChooseFile(std::string_view caption,
                                                    std::string_view filter,
                                                    std::string_view start) {
  const QString chosen =
      QFileDialog::getOpenFileName(parent_, Q(caption), Q(start), Q(filter));
  // A cancelled dialog gives an empty name, which is reported as no choice.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

void QtPadDialogs::OpenDocument(std::string_view path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

}  // namespace gateway::menuboard
