/*
 * Chooses and applies a dialog's colour skin, places it centred on a host window or the primary
 * screen, or enlarges it for touch. A caller's handle is mapped to one of this process's top-level
 * windows through HostWindow. HandleOf produces that handle, so the two must agree on how the
 * 32-bit value is read. Skins live in a static table, and SkinFor hands out references into it.
 */
#include "platform/ui/dialog_look.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QString>
#include <iterator>

namespace platform::ui {
namespace {

// Entry 0 is the default. ApplySkin never reads its zero colours: it recognises the default by its
// address.
constexpr Skin kSkins[] = {
    {"默认", 0, 0, 0, 0, 0},
    {"海蓝", 0xdce8f5, 0x10243c, 0x2f6db5, 0xffffff, 0xffffff},
    {"翠绿", 0xe2f0e0, 0x173a17, 0x3c8c3a, 0xffffff, 0xffffff},
    {"夜色", 0x2b2f36, 0xe8e8e8, 0x4a5260, 0xffffff, 0x3a3f48},
};

QString Colour(unsigned rgb) {
  // Masks off bits above 24 and pads to six lowercase hex digits: 0x2f6db5 gives "#2f6db5", 0
  // gives "#000000".
  return QString("#%1").arg(rgb & 0xffffffu, 6, 16, QChar('0'));
}

QScreen* ScreenOf(QWidget* host) {
  // Falls back to the primary screen when there is no host or the host has no screen yet.
  QScreen* screen = host != nullptr ? host->screen() : nullptr;
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

const Skin& SkinFor(int skin_index) {
  if (skin_index < 0 || skin_index >= static_cast<int>(std::size(kSkins))) {
    return kSkins[0];
  }
  return kSkins[skin_index];
}

void ApplySkin(QWidget* dialog, const Skin& skin) {
  // Only the very entry that SkinFor returns for the default is skipped. A copy with the same
  // values still gets a style sheet.
  if (&skin == &kSkins[0]) return;
  // %1 is the window colour, %2 text, %3 button, %4 button text and %5 field. Button borders reuse
  // the text colour, and disabled button labels take the background colour.
  dialog->setStyleSheet(
      QString("QDialog { background: %1; } QLabel { color: %2; } "
              "QPushButton { background: %3; color: %4; border: 1px solid %2; "
              "border-radius: 4px; padding: 4px 12px; } "
              "QPushButton:disabled { color: %1; } "
              "QLineEdit, QListWidget, QTableWidget { background: %5; "
              "color: %2; }")
          .arg(Colour(skin.window), Colour(skin.text), Colour(skin.button),
               Colour(skin.button_text), Colour(skin.field)));
}

QPoint CentredOn(const QRect& area, const QSize& size) {
  // Integer halves truncate toward zero. A size larger than the area gives a negative offset: (300
  // - 500) / 2 = -100.
  return {area.x() + (area.width() - size.width()) / 2,
          area.y() + (area.height() - size.height()) / 2};
}

QWidget* HostWindow(std::int32_t handle, QWidget* (*find)(WId)) {
  if (handle == 0 || find == nullptr) return nullptr;
  // Widening through uint32_t keeps a negative handle from sign-extending: -1 becomes 0xFFFFFFFF,
  // not all 64 bits set. window() then gives the top level for a native child's id.
  QWidget* found = find(static_cast<WId>(static_cast<std::uint32_t>(handle)));
  return found != nullptr ? found->window() : nullptr;
}

std::int32_t HandleOf(QWidget* window) {
  // The native id is narrowed to 32 bits; HostWindow reads it back through the same unsigned
  // 32-bit value.
  return window == nullptr ? 0 : static_cast<std::int32_t>(window->winId());
}

void PlaceDialog(QDialog* dialog, QWidget* host) {
  if (host != nullptr) {
    // Qt::Dialog keeps the dialog a separate window after reparenting, rather than a widget
    // embedded in the host.
    dialog->setParent(host, dialog->windowFlags() | Qt::Dialog);
  }
  const QRect area = host != nullptr ? host->frameGeometry()
                                     : ScreenOf(nullptr)->availableGeometry();
  // Uses the dialog's current frame size, so it must have its final size already.
  dialog->move(CentredOn(area, dialog->frameGeometry().size()));
}

void MakeTouchDialog(QDialog* dialog, QWidget* host) {
  if (host != nullptr) {
    dialog->setParent(host, dialog->windowFlags() | Qt::Dialog);
  }
  // Uses the screen's whole geometry, not its available area, before switching to full screen.
  dialog->setGeometry(ScreenOf(host)->geometry());
  dialog->setWindowState(Qt::WindowFullScreen);
  QFont font = dialog->font();
  font.setPointSize(18);
  dialog->setFont(font);
  // Only the buttons and edits present at this call are enlarged; widgets added later keep their
  // sizes.
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    button->setMinimumSize(96, 64);
  }
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
    edit->setMinimumHeight(56);
  }
}

}  // namespace platform::ui
