// The main form `TfrmHandSet` of the back-end as its menus and panels see
// it: visibility, the request log shown or hidden, the status texts, and the
// menu commands over the running service. No Qt. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "backend/forms/base_info_form.h"
#include "backend/service/hand_set_screen.h"

namespace platform::prompt {
class Prompts;
}

namespace backend {

struct HandSetWindowState {
  std::string caption = "Pad服务程序";
  bool visible = true;         // the form on screen
  bool log_visible = false;    // mmInfo, hidden at start
  std::string status_banner;   // panel 1
  std::string status_date;     // panel 2
  std::string status_version;  // panel 3
};

class HandSetMenus {
 public:
  // `parts` and `prompts` must outlive the menus; `version` is the program's
  // four-part version.
  HandSetMenus(const HandSetScreenParts& parts,
               platform::prompt::Prompts& prompts, std::string_view version);

  void N2Click();            // 菜品更新
  void mbtnLogViewClick();   // 显示日志: the request log shown or hidden
  void mbtnClearLogClick();  // 清除日志: run list and request log emptied
  // 退出: asks "确定要退出PAD服务吗?"; Yes closes the service.
  void mbtnCloseMClick();
  void N1Click();  // 隐藏 (and the tray's 显示): shown or hidden
  // 系统设置: what the settings dialog works on.
  BaseInfoServices SettingsServices() const;
  HandSetSettings& settings() const { return parts_.settings; }
  // The text of 关于.
  std::string AboutText() const;

  const HandSetWindowState& state() const { return state_; }
  const HandSetScreenParts& parts() const { return parts_; }

 private:
  const HandSetScreenParts& parts_;
  platform::prompt::Prompts& prompts_;
  std::string version_;
  HandSetWindowState state_;
};

}  // namespace backend
