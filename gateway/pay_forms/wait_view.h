// WaitView: TfrmWait on screen, the small always-on-top "提示" window with
// its label and a turning mark that tells the operator to wait. While it
// shows, its owner takes no input; freeing it gives the owner back its
// state. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string_view>

#include "gateway/pay/wait_form.h"

class QLabel;

namespace gateway::pay_forms {

class WaitView final : public QDialog, public gateway::pay::TfrmWait {
 public:
  // `owner` (may be null) is centred on and disabled while the window shows;
  // it may go before the view. The view is a window of its own, freed by its
  // user alone.
  explicit WaitView(QWidget* owner = nullptr);
  ~WaitView() override;

  void ShowWaiting(std::string_view text) override;
  void SetWaitText(std::string_view text) override;

 private:
  QPointer<QWidget> owner_;
  bool owner_disabled_ = false;  // by this view, to be undone
  QLabel* label_;
};

// Makes one WaitView per operation, owned by `*owner` at the time it is
// made (the holder may be filled after the factory is handed on).
gateway::pay::WaitFactory WaitViewFactory(
    std::shared_ptr<QPointer<QWidget>> owner);

}  // namespace gateway::pay_forms
