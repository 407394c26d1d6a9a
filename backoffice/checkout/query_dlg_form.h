// `TFrm_QueryDlg`: the checkout's small yes/no dialog (a message and two
// buttons with captions of the caller's). The model only; the view is
// query_dlg_view.h, the headless road answers it through the prompts. No
// Qt; one thread.
#pragma once

#include <string>
#include <utility>

namespace backoffice::checkout {

class TFrm_QueryDlg {
 public:
  // The modal results of the two buttons.
  static constexpr int kYes = 1;
  static constexpr int kCancel = 2;

  TFrm_QueryDlg(std::string yes_caption, std::string no_caption,
                std::string message, std::string caption)
      : yes_caption_(std::move(yes_caption)),
        no_caption_(std::move(no_caption)),
        message_(std::move(message)),
        caption_(std::move(caption)) {}

  void btnYesClick() { modal_result_ = kYes; }
  // The No button, Esc and the close box.
  void btnCancelClick() { modal_result_ = kCancel; }

  const std::string& yes_caption() const { return yes_caption_; }
  const std::string& no_caption() const { return no_caption_; }
  const std::string& message() const { return message_; }  // `lbInfos`
  const std::string& caption() const { return caption_; }
  // 0 while open, then kYes or kCancel.
  int modal_result() const { return modal_result_; }
  bool yes() const { return modal_result_ == kYes; }

 private:
  std::string yes_caption_;
  std::string no_caption_;
  std::string message_;
  std::string caption_;
  int modal_result_ = 0;
};

}  // namespace backoffice::checkout
