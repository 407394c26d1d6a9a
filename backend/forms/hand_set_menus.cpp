/*
 * Keeps the main form's window state and turns each menu command into a call on the service parts
 * given at construction: the update and close callbacks, the run list and request log, and the
 * settings paths. The status texts are set once in the constructor. Visibility flags only flip
 * here; drawing is left to the view.
 */
#include "backend/forms/hand_set_menus.h"

#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "platform/files/app_dir.h"
#include "platform/proc/autostart.h"
#include "platform/proc/executable_path.h"
#include "platform/prompt/prompts.h"
#include "platform/secret/secret_box.h"

namespace backend {

HandSetMenus::HandSetMenus(const HandSetScreenParts& parts,
                           platform::prompt::Prompts& prompts,
                           std::string_view version)
    : parts_(parts), prompts_(prompts), version_(version) {
  state_.status_banner = "手持点菜后台服务";
  state_.status_date = "更新日期: 2025-12-07";
  state_.status_version = "  版本 : V" + version_;
}

void HandSetMenus::N2Click() {
  // An empty callback is skipped, so a service without an updater ignores the command.
  if (parts_.update_dishes) parts_.update_dishes();
}

void HandSetMenus::mbtnLogViewClick() {
  state_.log_visible = !state_.log_visible;
}

void HandSetMenus::mbtnClearLogClick() {
  parts_.run_list.Clear();
  parts_.request_log.Clear();
}

void HandSetMenus::mbtnCloseMClick() {
  // Any answer other than Yes leaves the service running.
  if (prompts_.Ask("确定要退出PAD服务吗?", "PAD SERVER") !=
      platform::prompt::Answer::kYes) {
    return;
  }
  if (parts_.request_close) parts_.request_close();
}

void HandSetMenus::N1Click() { state_.visible = !state_.visible; }

BaseInfoServices HandSetMenus::SettingsServices() const {
  // When ResolvePath returns nothing, the path joined under app_dir is used instead.
  const auto ini =
      platform::files::ResolvePath(parts_.app_dir, "SystemSet\\handSet.ini");
  return {ini ? ini.value() : parts_.app_dir / "SystemSet" / "handSet.ini",
          platform::secret::DefaultKeyFile(),
          parts_.app_dir,
          platform::proc::ExecutablePath(),
          platform::proc::AutostartFolder(),
          prompts_};
}

std::string HandSetMenus::AboutText() const {
  return "手持服务 QvHandSet\n版本 : V" + version_;
}

}  // namespace backend
