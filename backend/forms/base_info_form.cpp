/*
 * Backs the settings dialog: FormCreate copies the running HandSetSettings into BaseInfoState, the
 * change and click handlers edit only that state, and btnOkClick validates it, writes handSet.ini,
 * copies the fields back into the settings and updates the autostart entry. psd_retyped_ tells a
 * password that was actually typed from the mask shown, and ConnStringToStore can set it too.
 * FormCreate must run before the handlers, since it resets the whole state, closed and accepted
 * included.
 */
#include "backend/forms/base_info_form.h"

#include <exception>

#include "platform/core/error.h"
#include "platform/db/connection_string.h"
#include "platform/files/ini_file.h"
#include "platform/files/site_settings.h"
#include "platform/proc/autostart.h"
#include "platform/prompt/prompts.h"
#include "platform/secret/secret_box.h"
#include "platform/text/trim.h"

namespace backend {

namespace {

constexpr std::string_view kSection = platform::files::kSiteSection;
constexpr std::string_view kCaption = "基本设置";
constexpr std::string_view kAutostartName = "QvHandSet";

// Writes `value` unless the file already says so.
void WriteChanged(platform::files::IniFile& ini, std::string_view key,
                  const std::string& value, std::string_view default_value) {
  // A key that already holds the value is left alone, so an unchanged dialog rewrites nothing.
  if (ini.ValueExists(kSection, key) &&
      ini.ReadString(kSection, key, default_value) == value) {
    return;
  }
  // An absent key whose field still equals the default also stays absent: with ServerName missing
  // and the field at the default, nothing is added.
  if (!ini.ValueExists(kSection, key) && value == default_value) return;
  ini.WriteString(kSection, key, value);
}

void WriteChanged(platform::files::IniFile& ini, std::string_view key,
                  bool value, bool default_value) {
  // ReadBool falls back to the default for an absent key, so one comparison covers both cases;
  // with AutoRun=1 in the file and the box cleared, the key is written.
  if (ini.ReadBool(kSection, key, default_value) == value) return;
  ini.WriteBool(kSection, key, value);
}

}  // namespace

TfrmBaseInfo::TfrmBaseInfo(HandSetSettings& settings, BaseInfoServices services)
    : settings_(settings), services_(std::move(services)) {}

void TfrmBaseInfo::FormCreate() {
  // Also clears closed and accepted, so a form can be filled again after it was closed.
  state_ = BaseInfoState{};
  state_.conn_string_shown = !settings_.ConnString.empty();
  state_.edtConnString = settings_.ConnString;
  state_.edtServer = settings_.ServerName;
  state_.edtUserID = settings_.UserID;
  // Only a non-empty stored password shows the mask; with none the field stays empty.
  state_.edtPsd = settings_.Psd.empty() ? "" : std::string(kPsdMask);
  state_.edtZq = settings_.ZqName;
  state_.ckbxAutoRun = settings_.AutoRun;
  state_.ckbxAutoUpdateDishs = settings_.AutoUpdateDishs;
  state_.ckbxShowVipPrice = settings_.ShowVipPrice;
  // Cleared after the mask is set, so the mask text is never taken for a password.
  psd_retyped_ = false;
}

void TfrmBaseInfo::edtPsdChange(std::string_view text) {
  state_.edtPsd = text;
  // Any edit counts, even retyping the stored password; WriteSettings compares against
  // settings_.Psd before it writes.
  psd_retyped_ = true;
}

std::string TfrmBaseInfo::ConnStringToStore() {
  const std::string text(platform::text::TrimSpaces(state_.edtConnString));
  if (text.empty()) {
    throw platform::core::FormatError("数据库连接不能为空.");
  }
  auto spec = platform::db::ParseConnectionString(text);
  if (!spec) {
    throw platform::core::FormatError("数据库连接无法识别: " + spec.reason());
  }
  // Without a password the trimmed text is returned as typed, not reformatted, so an unchanged
  // string still matches the file and is not rewritten.
  if (spec.value().password.empty()) return text;
  // Kept as the service keeps it: the password protected in Psd, the string
  // without it.
  state_.edtPsd = spec.value().password;
  // Marked as typed so that WriteSettings stores it protected and btnOkClick takes it over into
  // settings_.Psd.
  psd_retyped_ = true;
  spec.value().password.clear();
  return platform::db::FormatConnectionString(spec.value());
}

void TfrmBaseInfo::WriteSettings() {
  // A default-constructed settings object supplies the defaults that WriteChanged compares
  // against.
  const HandSetSettings defaults;
  platform::files::IniFile ini(services_.ini_file);
  // ConnString is written only while shown; its default is empty, so an absent key stays absent
  // unless a string was entered.
  if (state_.conn_string_shown) {
    WriteChanged(ini, "ConnString", state_.edtConnString, "");
  }
  WriteChanged(ini, "ServerName", state_.edtServer, defaults.ServerName);
  WriteChanged(ini, "UserID", state_.edtUserID, defaults.UserID);
  const std::string stored = ini.ReadString(kSection, "Psd", "");
  // Retyping exactly the stored password counts as no change.
  const bool retyped = psd_retyped_ && state_.edtPsd != settings_.Psd;
  // A stored value that is not protected is rewritten protected even when nothing was typed; in
  // that case the stored text itself is what gets written.
  if (retyped || (!stored.empty() && !platform::secret::IsProtected(stored))) {
    // The key file is used only when a password is actually written.
    const platform::secret::SecretBox box(services_.key_file);
    platform::secret::WriteSecret(ini, kSection, "Psd",
                                  retyped ? state_.edtPsd : stored, box);
  }
  WriteChanged(ini, "ZqName", state_.edtZq, defaults.ZqName);
  WriteChanged(ini, "AutoRun", state_.ckbxAutoRun, defaults.AutoRun);
  WriteChanged(ini, "AutoUpdateDishs", state_.ckbxAutoUpdateDishs,
               defaults.AutoUpdateDishs);
  WriteChanged(ini, "ShowVipPrice", state_.ckbxShowVipPrice,
               defaults.ShowVipPrice);
}

void TfrmBaseInfo::btnOkClick() {
  // Each check can return before anything is written: ZqName first, then ConnString, then the ini
  // write; settings_ changes only after the file was written.
  try {
    // Only a program of the folder itself is started (never through a shell).
    (void)GatewayProgram(services_.app_dir, state_.edtZq);
  } catch (const std::exception&) {
    services_.prompts.ShowInfo(
        "手持程序名必须是程序目录中的文件名: " + state_.edtZq, kCaption);
    return;
  }
  if (state_.conn_string_shown) {
    try {
      // Besides returning the string, this may move a password into edtPsd and set psd_retyped_.
      state_.edtConnString = ConnStringToStore();
    } catch (const platform::core::FormatError& error) {
      services_.prompts.ShowInfo(error.what(), kCaption);
      return;
    }
  }
  try {
    WriteSettings();
  } catch (const std::exception& error) {
    services_.prompts.ShowInfo(
        "设置未能保存: " + services_.ini_file.string() + ": " + error.what(),
        kCaption);
    return;
  }
  settings_.ServerName = state_.edtServer;
  settings_.UserID = state_.edtUserID;
  if (state_.conn_string_shown) settings_.ConnString = state_.edtConnString;
  // Without a retype settings_.Psd keeps the password read at start, never the mask.
  if (psd_retyped_) settings_.Psd = state_.edtPsd;
  settings_.ZqName = state_.edtZq;
  settings_.AutoUpdateDishs = state_.ckbxAutoUpdateDishs;
  settings_.ShowVipPrice = state_.ckbxShowVipPrice;
  try {
    if (state_.ckbxAutoRun) {
      platform::proc::WriteAutostartEntry(kAutostartName, services_.executable,
                                          services_.autostart_folder);
    } else {
      platform::proc::RemoveAutostartEntry(kAutostartName,
                                           services_.autostart_folder);
    }
  } catch (const std::exception& error) {
    services_.prompts.ShowInfo(
        "自动启动项未能保存: " + services_.autostart_folder.string() + ": " +
            error.what(),
        kCaption);
    return;
  }
  // Reached only when every step succeeded; each failure above returns with the dialog still open.
  state_.closed = true;
  state_.accepted = true;
}

void TfrmBaseInfo::btnCancelClick() {
  state_.closed = true;
  state_.accepted = false;
}

}  // namespace backend
