/*
 * WaitView puts a small always-on-top window with a label and a turning mark on screen. While it
 * shows, it disables its owner, and in its destructor it re-enables the owner only if it did the
 * disabling. ShowWaiting sets the text, centres the window over the owner's window and ties it to
 * that window. It then shows the window and pumps non-input events so it paints before the caller
 * blocks. SetWaitText only changes the text. WaitViewFactory reads a shared holder at each call,
 * so the owner can be set after the factory is handed on.
 */
#include "gateway/pay_forms/wait_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <utility>

namespace gateway::pay_forms {
namespace {

// The 16 x 16 animation: a ring of dots, one brighter, turning while events
// run.
class TurningMark final : public QWidget {
 public:
  // The timer is a child of the mark and dies with it; at 100 ms per frame the 8 dots make one
  // turn every 0.8 s.
  explicit TurningMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
      frame_ = (frame_ + 1) % kFrames;
      update();
    });
    timer->start(100);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(8, 8);
    for (int i = 0; i < kFrames; ++i) {
      // Age 0 is the current dot and is drawn opaque. Alpha falls by 28 per step, so age 7 gets 59
      // and the dots fade behind the bright one. Each dot sits 5.5 px above the centre, and the
      // painter then rotates 45°.
      const int age = (frame_ - i + kFrames) % kFrames;
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 90, 180, 255 - age * 28));
      painter.drawEllipse(QPointF(0, -5.5), 1.8, 1.8);
      painter.rotate(360.0 / kFrames);
    }
  }

 private:
  static constexpr int kFrames = 8;
  int frame_ = 0;
};

}  // namespace

// With no parent, the view is a window of its own. owner_ is a QPointer, so it reads null once the
// owner is deleted. The customize flag without a close hint leaves no close box.
WaitView::WaitView(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      owner_(owner) {
  setWindowTitle("提示");
  // Non-modal: the owner is blocked by disabling it instead.
  setModal(false);
  setFixedSize(395, 51);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->addWidget(new TurningMark(this));
  label_ = new QLabel("请等待.....", this);
  // Tests look the label up by this name.
  label_->setObjectName("Label1");
  QFont font("SimSun");
  font.setPixelSize(14);
  label_->setFont(font);
  layout->addWidget(label_, 1);
}

WaitView::~WaitView() {
  // Skipped when the owner is gone, or when it was already disabled before the view showed, so an
  // owner disabled by someone else stays disabled.
  if (owner_disabled_ && owner_) owner_->setEnabled(true);
}

void WaitView::ShowWaiting(std::string_view text) {
  label_->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  // A second ShowWaiting does not disable again, and an owner that was already disabled is never
  // marked as disabled by this view.
  if (owner_ && owner_->isEnabled() && !owner_disabled_) {
    owner_->setEnabled(false);
    owner_disabled_ = true;
  }
  // A window of its own, so that only the unique owner frees it; it stays
  // above its owner's window.
  if (owner_) {
    QWidget* window = owner_->window();
    move(window->frameGeometry().center() - rect().center());
    // winId creates the native window, so windowHandle is non-null for setTransientParent.
    winId();
    if (windowHandle() != nullptr && window->windowHandle() != nullptr) {
      windowHandle()->setTransientParent(window->windowHandle());
    }
  }
  show();
  raise();
  repaint();
  // Paint and timers run, but operator clicks and keys are held back.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitView::SetWaitText(std::string_view text) {
  label_->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  repaint();
  QApplication::processEvents();
}

gateway::pay::WaitFactory WaitViewFactory(
    std::shared_ptr<QPointer<QWidget>> owner) {
  return
      [owner = std::move(owner)]() -> std::unique_ptr<gateway::pay::TfrmWait> {
        // An empty holder or a deleted owner gives a view without an owner, which shows on its
        // own.
        return std::make_unique<WaitView>(owner ? owner->data() : nullptr);
      };
}

}  // namespace gateway::pay_forms
