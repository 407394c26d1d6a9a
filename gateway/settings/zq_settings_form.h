// TfrmZQset: the gateway's settings dialog as a model (no Qt). It shows and
// stores the keys of "zqkvr.ini" [KESTRIM], the handhelds of the device
// registry (a new handheld is registered in an empty row), the payment
// methods, the three ticket templates and the autostart entry. Main thread;
// the registry and the payment list are touched only under the request lock,
// since the connection threads use them meanwhile.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/subject_list.h"
#include "gateway/settings/device_grid.h"
#include "platform/core/mutex.h"
#include "platform/text/gbk_text.h"

namespace gateway::data {
class TMobileMgr;
}
namespace platform::prompt {
class Prompts;
}

namespace gateway::settings {

// The pages, in their order.
enum class SettingsPage : int {
  kGateway = 0,  // 点菜服务网关配置
  kOther = 1,    // 其它设置
  kPayCard = 2,  // 支付刷卡设置
  kCloudPos = 3  // 通用云POS
};

// What a masked field shows while it holds the stored secret; a field still
// showing it at OK keeps the stored (protected) value.
inline constexpr std::string_view kSecretMask =
    "\u25cf\u25cf\u25cf\u25cf\u25cf\u25cf";

// The switches of POSFUNC (group 开启), in their order.
struct PosFunc {
  bool order = false;       // 点单 "Order"
  bool check_out = false;   // 结账 "CheckOut"
  bool payment = false;     // 付款 "Payment"
  bool fast_food = false;   // 快餐 "FastFood"
  bool dish_first = false;  // 先点 "DishFirst"
  bool member = false;      // 会员 "Member"
  bool queue = false;       // 叫号 "Queue"
  bool operator==(const PosFunc&) const = default;
};
// A box is on when its token occurs anywhere in `text` (case-sensitive).
PosFunc ParsePosFunc(std::string_view text);
// ",Order,CheckOut..." for the boxes that are on; empty when none is.
std::string FormatPosFunc(const PosFunc& boxes);
// The text a missing POSFUNC stands for.
inline constexpr std::string_view kDefaultPosFunc = "CheckOut,Payment,FastFood";

// A ticket template as the form edits it.
struct TicketTemplate {
  std::string text;    // the tags, UTF-8
  std::string bitmap;  // the picture the conversion kept
  // The tags exactly as read (bytes that are no GBK survive an unedited
  // template).
  platform::text::GbkText read_tags;
};
// The template of `file`: empty when it is missing or cannot be read.
TicketTemplate LoadTicketTemplate(const std::filesystem::path& file);
// Writes `model` as ESC/POS bytes. Throws platform::core::IoError.
void SaveTicketTemplate(const std::filesystem::path& file,
                        const TicketTemplate& model);

// What the view shows; the view writes edits back through the setters.
struct ZqSettingsState {
  // Text fields and check boxes by control name ("edtIdle", "cbDebug" ...).
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> checks;
  int self_order_dish = 0;            // cbSelfOrderDish's item, -1 for none
  std::vector<std::string> printers;  // cbDefaultPrinter's list
  bool startup = false;               // cbStartup
  PosFunc pos_func;
  std::vector<DeviceRow> mobiles;  // asgMobiles below its header row
  std::vector<gateway::data::TSubject> subjects;  // asgZFFS
  TicketTemplate mod1, mod2, mod3;
  SettingsPage page = SettingsPage::kGateway;
};

// Where the form finds what it works on. All must outlive the form.
struct ZqSettingsPeers {
  gateway::data::TMobileMgr* devices = nullptr;
  gateway::data::TSubjectList* subjects = nullptr;
  platform::core::Mutex* request_lock = nullptr;
  platform::prompt::Prompts* prompts = nullptr;
  // The installed printers in the system's order (default: CUPS).
  std::function<std::vector<std::string>()> printers;
  // The autostart folder (default: the user's) and the program it starts
  // (default: this program).
  std::optional<std::filesystem::path> autostart_folder;
  std::optional<std::filesystem::path> program;
  // Opens the payment settings dialog modally (btPayCfgClick); none: nothing
  // is opened.
  std::function<void()> open_pay_settings;
};

class TfrmZQset {
 public:
  enum class Result { kOpen, kOk, kCancel };

  explicit TfrmZQset(ZqSettingsPeers peers);
  TfrmZQset(const TfrmZQset&) = delete;
  TfrmZQset& operator=(const TfrmZQset&) = delete;

  // Set before FormShow: devices numbered 0 or below are not listed.
  bool TabletMode = false;

  void FormShow();
  // OK: stores everything; closes with OK unless a file could not be
  // written (each failure is shown with its file, the other writes go on).
  void sb_saveClick();
  // Cancel: nothing of the form is stored.
  void sb_exitClick();
  // The autostart box changed.
  void cbStartupClick(bool checked);
  // 支付宝微信收单设置: closes cancelled and opens the payment settings.
  void btPayCfgClick();

  // Edits.
  void SetText(std::string_view control, std::string_view text);
  void SetCheck(std::string_view control, bool checked);
  void SetSelfOrderDish(int index);
  void SetPosFunc(const PosFunc& boxes);
  void SetPage(SettingsPage page);
  void SetTemplateText(int number, std::string_view text);  // 1, 2 or 3
  // asgMobilesEditCellDone: a cell of column 1 or higher of grid row `row`
  // (0 = the first row below the header); column 2 and higher mark the row.
  void asgMobilesEditCellDone(int row, int column, std::string_view text);
  // asgZFFSCheckBoxClick / asgZFFSEditCellDone (column 4): on the
  // process-wide list at once.
  void asgZFFSCheckBoxClick(int row, bool checked);
  void asgZFFSEditCellDone(int row, int column, std::string_view text);

  const ZqSettingsState& state() const { return state_; }
  Result result() const { return result_; }

 private:
  void LoadKeys();
  void FillDeviceGrid();
  void FillSubjects();
  bool WriteKeys();
  bool StoreDevices();
  bool StoreCloudPos();
  void ShowWriteFailure(const std::string& file, const std::exception& error);
  std::filesystem::path AutostartFolder() const;

  ZqSettingsPeers peers_;
  ZqSettingsState state_;
  Result result_ = Result::kOpen;
  // Secret fields: the value as the file holds it and the clear text it
  // opened to (nullopt when it did not open).
  struct StoredSecret {
    std::string stored;
    std::optional<std::string> plain;
  };
  std::map<std::string, StoredSecret, std::less<>> secrets_;
  // Each listed device's uid, by grid row.
  std::vector<std::string> row_devices_;
};

}  // namespace gateway::settings
