// The model of the back-end's settings dialog `TfrmBaseInfo` (基本设置): the
// settings of SystemSet/handSet.ini [HandSetInfo] in the dialog's fields and
// the autostart entry "QvHandSet". No Qt. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "backend/service/hand_set_settings.h"

namespace platform::prompt {
class Prompts;
}

namespace backend {

// What the view shows (UTF-8).
struct BaseInfoState {
  // The service runs on the ConnString of handSet.ini (an SQLite file or a
  // PostgreSQL connection, every site but SQL Server): the dialog shows and
  // edits it in place of the SQL Server keys ServerName and UserID.
  bool conn_string_shown = false;
  std::string edtConnString;  // never holds the password (that is edtPsd)
  std::string edtServer;
  std::string edtUserID;
  // The password field: a mask while a stored password was not retyped (the
  // password itself never reaches the view), else the text typed.
  std::string edtPsd;
  std::string edtZq;
  bool ckbxAutoRun = false;
  bool ckbxAutoUpdateDishs = false;
  bool ckbxShowVipPrice = false;
  bool closed = false;
  bool accepted = false;  // closed with OK
};

struct BaseInfoServices {
  std::filesystem::path ini_file;    // SystemSet/handSet.ini
  std::filesystem::path key_file;    // the machine key of the protected Psd
  std::filesystem::path app_dir;     // where ZqName must lie
  std::filesystem::path executable;  // what the autostart entry starts
  std::filesystem::path autostart_folder;
  platform::prompt::Prompts& prompts;
};

class TfrmBaseInfo {
 public:
  // The text shown for a stored password that was not retyped.
  static constexpr std::string_view kPsdMask = "********";

  // `settings` are the running settings (taken over by OK); they and the
  // prompts must outlive the form.
  TfrmBaseInfo(HandSetSettings& settings, BaseInfoServices services);

  // Fills the fields from the running settings.
  void FormCreate();

  void edtConnStringChange(std::string_view text) {
    state_.edtConnString = text;
  }
  void edtServerChange(std::string_view text) { state_.edtServer = text; }
  void edtUserIDChange(std::string_view text) { state_.edtUserID = text; }
  // The password was typed anew (any edit replaces the mask).
  void edtPsdChange(std::string_view text);
  void edtZqChange(std::string_view text) { state_.edtZq = text; }
  void ckbxAutoRunClick(bool checked) { state_.ckbxAutoRun = checked; }
  void ckbxAutoUpdateDishsClick(bool checked) {
    state_.ckbxAutoUpdateDishs = checked;
  }
  void ckbxShowVipPriceClick(bool checked) {
    state_.ckbxShowVipPrice = checked;
  }

  // Writes what changed into handSet.ini (a key that already holds its value
  // is not written, so an unchanged dialog leaves the file as it was; a
  // password not retyped keeps its stored protected value; a retyped one,
  // or one stored in the clear, is written protected), takes the values
  // over into the running settings, writes or removes the autostart entry
  // and closes with OK. A ConnString shown is written too (the view shows it
  // in place of ServerName and UserID, which then stay as they are); a
  // password typed into it is taken out and stored protected as Psd. A
  // ZqName that is no plain file name of
  // the program folder, or a ConnString that is empty or cannot be read, is
  // refused with a message and nothing is written; a write that fails is
  // told with the file it names, and the dialog stays open.
  void btnOkClick();
  // Closes without writing anything.
  void btnCancelClick();

  const BaseInfoState& state() const { return state_; }

 private:
  void WriteSettings();
  // The ConnString to store (its password moved into edtPsd); throws
  // platform::core::FormatError with the message to show.
  std::string ConnStringToStore();

  HandSetSettings& settings_;
  BaseInfoServices services_;
  BaseInfoState state_;
  bool psd_retyped_ = false;
};

}  // namespace backend
