// How a dialog of a back-office library looks and where it opens: the small
// fixed set of colour skins chosen by the caller's skin index, the full-screen
// touch layout, and the host window it belongs to. GUI thread only (SkinFor
// and CentredOn are pure).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>

class QDialog;

namespace platform::ui {

// A colour scheme, colours as 0xRRGGBB.
struct Skin {
  const char* name;
  unsigned window;       // dialog background
  unsigned text;         // labels
  unsigned button;       // button face
  unsigned button_text;  // button label
  unsigned field;        // edit and grid background
};

// The skin of `skin_index`; any index outside the set gives the default
// (index 0, the platform's own colours).
const Skin& SkinFor(int skin_index);

// Colours `dialog` and its children with `skin`; the default skin leaves the
// platform's colours alone.
void ApplySkin(QWidget* dialog, const Skin& skin);

// The top-left corner of a window of `size` centred on `area`.
QPoint CentredOn(const QRect& area, const QSize& size);

// The window of this process that `handle` (a caller's window handle) names,
// its top-level window; nullptr for 0 or a handle that names no window here
// (another process's window, or none). `find` looks a native id up
// (QWidget::find).
QWidget* HostWindow(std::int32_t handle,
                    QWidget* (*find)(WId) = &QWidget::find);

// The handle a caller passes for `window` (its native id, which HostWindow
// finds again).
std::int32_t HandleOf(QWidget* window);

// Makes `dialog` a child of `host` (transient for it, centred on it), or,
// with no host, a top-level window centred on the screen. Call once the
// dialog has its size.
void PlaceDialog(QDialog* dialog, QWidget* host);

// The touch layout: `dialog` opens full screen, on the host's screen, its
// texts and buttons large enough for fingers.
void MakeTouchDialog(QDialog* dialog, QWidget* host);

}  // namespace platform::ui
