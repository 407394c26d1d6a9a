/*
 * Loads the [KESTRIM] keys of the settings file, the handheld registry, the payment list and three
 * ticket templates into a ZqSettingsState, which the view edits through setters and grid callbacks
 * and which OK writes back. FormShow resets the state and fills it in a fixed order. sb_saveClick
 * then runs WriteKeys, StoreDevices and StoreCloudPos in turn; each catches its own failure, so
 * the later stores still run and the form stays open if any of them failed. The kKeys table drives
 * both load and write, and its KeyKind decides how each control maps to the file. The registry and
 * the payment list are touched only while the request lock is held.
 */
#include "gateway/settings/zq_settings_form.h"

#include <array>
#include <exception>

#include "gateway/data/app_dir.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/pay/settings_file_lock.h"
#include "gateway/print/escpos_tags.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/print/printer_list.h"
#include "platform/proc/autostart.h"
#include "platform/proc/executable_path.h"
#include "platform/prompt/prompts.h"
#include "platform/secret/secret_box.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"

namespace gateway::settings {
namespace {

using platform::files::IniFile;

// Every table key, plus CheckoutLockDesk, SelfOrderDish and POSFUNC, is read and written in this
// section; only the copy of the default printer goes to [BillPrn].
constexpr std::string_view kSection = "KESTRIM";
constexpr std::string_view kCaption = "提示信息";
// FormShow reads the entry under this name to set the box, and cbStartupClick writes or removes it
// under the same name.
constexpr std::string_view kAutostartName = "VorlinkKestrim";
constexpr std::string_view kAppliedText = "新设置将在下次启动程序后才会有效！";

// How a key of the table is shown and stored.
enum class KeyKind {
  kText,        // text; missing: `missing`
  kSecret,      // text kept protected, shown masked
  kBool,        // INI Boolean, default false
  kYes,         // YES switch: "YES" or no key
  kDebug,       // "YES" / "NO"; missing counts as "YES"
  kLongSocket,  // shown as a YES switch, always removed
};

// One row of kKeys: control is the key used in state_.texts, state_.checks or secrets_, and key is
// the INI name. missing is used only by kText and is otherwise left empty.
struct KeyEntry {
  std::string_view control;
  std::string_view key;
  KeyKind kind;
  std::string_view missing = {};
};

// The key table in the order OK writes it.
constexpr KeyEntry kKeys[] = {
    {"edtIdle", "IdleToBack", KeyKind::kText},
    {"edtBillTimeout", "BillTimeOut", KeyKind::kText},
    {"cbDefaultPrinter", "DefaultPrinter", KeyKind::kText},
    {"edtAliShopid", "AliShopID", KeyKind::kText},
    {"edtAliShopKey", "AliShopKey", KeyKind::kSecret},
    {"edtAliAppID", "AliAppID", KeyKind::kText},
    {"mPrivatekey", "AliPrivateKey", KeyKind::kSecret},
    {"mPublickey", "AliPublicKey", KeyKind::kText},
    {"edtWxShopID", "WXShopID", KeyKind::kText},
    {"edtWxShopKey", "WXShopKey", KeyKind::kSecret},
    {"edtWXAPPID", "WXAPPID", KeyKind::kText},
    {"edtOrderTitle", "OrderTitle", KeyKind::kText},
    {"edtShopID", "LocalShopid", KeyKind::kText},
    {"edtPadPhone", "PadPhone", KeyKind::kText},
    {"edtWxBarcode", "PadWeiXin", KeyKind::kText},
    {"edtiBoxApiKey", "iBoxApiKey", KeyKind::kText},
    {"edtiBoxAppCode", "iBoxAppCode", KeyKind::kText},
    {"edtiBoxMD5key", "iBoxMD5key", KeyKind::kSecret},
    {"edtUpayAccount", "UpayAccount", KeyKind::kText},
    {"edtUpayPass", "UpayPasswd", KeyKind::kSecret},
    {"edtiwxShopid", "IWSTOREUID", KeyKind::kText},
    {"edtiwxAppKey", "IWAPPKEY", KeyKind::kSecret},
    {"edtWMZuot", "WMZUOT", KeyKind::kText},
    {"cbiwxCard", "IWCard", KeyKind::kBool},
    {"cbUSEKCDESK", "USEKCDESK", KeyKind::kBool},
    {"cbxMSGC", "ActMSGC", KeyKind::kBool},
    {"cbCardNeedPwd", "CardNeedPwd", KeyKind::kBool},
    {"cbDisableZuofPrice", "NOZuofPrice", KeyKind::kBool},
    {"cbxUseCustomerRFID", "USECUSTOMER_RFID", KeyKind::kBool},
    {"cbxUseStaffRFID", "USESTAFF_RFID", KeyKind::kBool},
    {"cbDebug", "DEBUG", KeyKind::kDebug},
    {"cbDelSend", "DelSend", KeyKind::kYes},
    {"cbSendClose", "SendClose", KeyKind::kYes},
    {"cbInputCardID", "InputCardID", KeyKind::kYes},
    {"cbLongSocket", "LongSocket", KeyKind::kLongSocket},
    {"edtMidStyle", "ScaleMid", KeyKind::kText, "1"},
    {"edtBigStyle", "ScaleLarge", KeyKind::kText, "1"},
};

// The order of this array fixes the order FormatPosFunc writes, whatever order the file had; for
// example, "Queue|Member DishFirst" is written as ",DishFirst,Member,Queue".
constexpr std::array<std::pair<std::string_view, bool PosFunc::*>, 7>
    kPosFuncTokens = {{{"Order", &PosFunc::order},
                       {"CheckOut", &PosFunc::check_out},
                       {"Payment", &PosFunc::payment},
                       {"FastFood", &PosFunc::fast_food},
                       {"DishFirst", &PosFunc::dish_first},
                       {"Member", &PosFunc::member},
                       {"Queue", &PosFunc::queue}}};

// Resolved against the application directory; number 2 gives caippic\mod2.txt. StoreCloudPos
// rebuilds this same name by hand for its message when this call throws.
std::filesystem::path TemplateFile(int number) {
  return platform::files::AppPath("caippic\\mod" + std::to_string(number) +
                                  ".txt");
}

// A SecretError from the box's constructor yields nullopt, so LoadKeys still loads; protected
// secrets are then left with no plain value.
std::optional<platform::secret::SecretBox> OpenBox() {
  try {
    return std::optional<platform::secret::SecretBox>(std::in_place);
  } catch (const platform::secret::SecretError&) {
    return std::nullopt;
  }
}

}  // namespace

// Matches each token as a substring, so separators don't matter and a token inside a longer word
// also counts. Every member is assigned, so defaults never leak through.
PosFunc ParsePosFunc(std::string_view text) {
  PosFunc boxes;
  for (const auto& [token, box] : kPosFuncTokens)
    boxes.*box = text.find(token) != std::string_view::npos;
  return boxes;
}

// A comma precedes each enabled token, so the result starts with one: order and queue on gives
// ",Order,Queue".
std::string FormatPosFunc(const PosFunc& boxes) {
  std::string text;
  for (const auto& [token, box] : kPosFuncTokens) {
    if (boxes.*box) text += "," + std::string(token);
  }
  return text;
}

// The error_code overload of exists returns false on error, so an unreadable directory also gives
// the empty model. Any exception returns a fresh model, discarding fields that were already
// filled.
TicketTemplate LoadTicketTemplate(const std::filesystem::path& file) {
  TicketTemplate model;
  try {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return model;
    gateway::print::TagText tags =
        gateway::print::EscPosToTags(platform::files::ReadFile(file));
    // Decodes before read_tags moves from tags.tags; swapping these two lines would decode a
    // moved-from value.
    model.text = platform::text::FromGbk(tags.tags);
    model.read_tags = std::move(tags.tags);
    model.bitmap = std::move(tags.bitmap);
  } catch (const std::exception&) {
    return TicketTemplate{};
  }
  return model;
}

void SaveTicketTemplate(const std::filesystem::path& file,
                        const TicketTemplate& model) {
  // An unedited template keeps its bytes, also those that are no GBK.
  const platform::text::GbkText tags =
      model.text == platform::text::FromGbk(model.read_tags)
          ? model.read_tags
          : platform::text::ToGbk(model.text);
  // The bitmap is always passed back with the tags, so a template with a picture keeps it even
  // when its text was edited.
  platform::files::WriteFileAtomically(
      file, gateway::print::TagsToEscPos(tags, model.bitmap));
}

TfrmZQset::TfrmZQset(ZqSettingsPeers peers) : peers_(std::move(peers)) {}

// The peers may override the folder; the same choice serves read, write and remove alike.
std::filesystem::path TfrmZQset::AutostartFolder() const {
  return peers_.autostart_folder ? *peers_.autostart_folder
                                 : platform::proc::AutostartFolder();
}

void TfrmZQset::FormShow() {
  // Without this reset a second FormShow would double the rows, because FillDeviceGrid and
  // FillSubjects append to mobiles and subjects.
  state_ = ZqSettingsState{};
  secrets_.clear();
  try {
    // A failing printer query leaves an empty list rather than aborting the show.
    state_.printers = peers_.printers ? peers_.printers()
                                      : platform::print::InstalledPrinters();
  } catch (const std::exception&) {
    state_.printers.clear();
  }
  LoadKeys();
  try {
    // Only an existing entry calls cbStartupClick(true), which also rewrites the entry with the
    // current program path. Errors are swallowed and leave startup false.
    if (platform::proc::ReadAutostartEntry(kAutostartName, AutostartFolder()))
      cbStartupClick(true);
  } catch (const std::exception&) {
  }
  FillDeviceGrid();
  state_.mod1 = LoadTicketTemplate(TemplateFile(1));
  state_.mod2 = LoadTicketTemplate(TemplateFile(2));
  state_.mod3 = LoadTicketTemplate(TemplateFile(3));
  FillSubjects();
  // Every show starts on the first page, whatever page the last session ended on.
  state_.page = SettingsPage::kGateway;
}

// Reads each kKeys entry by its kind into texts, checks or secrets_, then the three keys outside
// the table. For a secret, the stored value is kept verbatim. Its plain value is the stored value
// itself when unprotected, the opened value when the box exists and Unprotect succeeds, and
// otherwise nullopt.
void TfrmZQset::LoadKeys() {
  const std::filesystem::path path = gateway::data::IniFilePath();
  std::optional<IniFile> file;
  try {
    file.emplace(path);
  } catch (const std::exception& error) {
    // Shown with the defaults of a missing file.
    peers_.prompts->ShowInfo(
        "读取失败：" + path.string() + "\r\n" + std::string(error.what()),
        kCaption);
    file.emplace(std::filesystem::path());
  }
  const IniFile& ini = *file;
  const std::optional<platform::secret::SecretBox> box = OpenBox();
  for (const KeyEntry& entry : kKeys) {
    const std::string control(entry.control);
    switch (entry.kind) {
      case KeyKind::kText:
        state_.texts[control] =
            ini.ReadString(kSection, entry.key, entry.missing);
        break;
      case KeyKind::kSecret: {
        StoredSecret secret;
        secret.stored = ini.ReadString(kSection, entry.key, "");
        if (!platform::secret::IsProtected(secret.stored)) {
          secret.plain = secret.stored;
        } else if (box) {
          try {
            secret.plain = box->Unprotect(secret.stored);
          } catch (const platform::secret::SecretError&) {
          }
        }
        // Any non-empty stored value shows the mask, even one that failed to open; this lets
        // WriteKeys tell untouched fields from retyped ones.
        state_.texts[control] =
            secret.stored.empty() ? std::string() : std::string(kSecretMask);
        secrets_[control] = std::move(secret);
        break;
      }
      case KeyKind::kBool:
        state_.checks[control] = ini.ReadBool(kSection, entry.key, false);
        break;
      case KeyKind::kYes:
      case KeyKind::kLongSocket:
        state_.checks[control] = ini.ReadYes(kSection, entry.key);
        break;
      case KeyKind::kDebug:
        // Only an exact "YES" turns the box on. A missing key reads as "YES", so the box is on,
        // while "yes" or "NO" turn it off.
        state_.checks[control] =
            ini.ReadString(kSection, entry.key, "YES") == "YES";
        break;
    }
  }
  // The integer is formatted back to text, so a missing key shows 300. WriteKeys writes back
  // whatever integer the text parses to, or 0.
  state_.texts["edtCheckoutLockDesk"] =
      std::to_string(ini.ReadInteger(kSection, "CheckoutLockDesk", 300));
  state_.self_order_dish = ini.ReadInteger(kSection, "SelfOrderDish", 0);
  // Only a missing POSFUNC falls back to kDefaultPosFunc; an empty value turns every box off.
  state_.pos_func =
      ParsePosFunc(ini.ReadString(kSection, "POSFUNC", kDefaultPosFunc));
}

// Builds one row per listed device under the request lock, then pads with blank rows so new
// handhelds can be typed in. row_devices_ keeps each listed row's uid at the same index for
// StoreDevices. Passwords are shown only as the mask or as empty.
void TfrmZQset::FillDeviceGrid() {
  gateway::data::TMobileMgr& devices = *peers_.devices;
  const platform::core::MutexLock lock(*peers_.request_lock);
  const int rows = std::max(devices.MaxCount(), devices.Count());
  row_devices_.clear();
  for (int i = 0; i < devices.Count(); ++i) {
    const gateway::data::Mobile device = devices.Items(i);
    // Because of this skip, a grid row index need not equal the registry index; row_devices_
    // exists to bridge that.
    if (TabletMode && device.Id <= 0) continue;
    DeviceRow row;
    row[kColId] = std::to_string(device.Id);
    row[kColUid] = device.Uid;
    row[kColName] = devices.GetDevName(device.Uid);
    row[kColMark] = device.ProUid;
    row[kColDesk] = devices.GetDevDesk(device.Uid);
    row[kColLogin] = devices.GetDevLogin(device.Uid);
    row[kColPassword] = devices.GetDevPassword(device.Uid).empty()
                            ? std::string()
                            : std::string(kSecretMask);
    row[kColMenu] = devices.GetDevMenu(device.Uid);
    state_.mobiles.push_back(std::move(row));
    row_devices_.push_back(device.Uid);
  }
  // rows is at least Count, so this only pads; std::max with 0 guards a negative MaxCount. For
  // example, two devices and a MaxCount of 1000 give two filled rows and 998 blank ones.
  state_.mobiles.resize(static_cast<std::size_t>(std::max(rows, 0)));
}

// Copies each subject into state_ under the lock. Later edits are applied to both this copy and
// the shared list by the asgZFFS handlers; nothing is copied back.
void TfrmZQset::FillSubjects() {
  const platform::core::MutexLock lock(*peers_.request_lock);
  const gateway::data::TSubjectList& list = *peers_.subjects;
  for (int i = 0; i < list.Count(); ++i)
    state_.subjects.push_back(list.Items(i));
}

void TfrmZQset::ShowWriteFailure(const std::string& file,
                                 const std::exception& error) {
  peers_.prompts->ShowInfo(
      "保存失败：" + file + "\r\n" + std::string(error.what()), kCaption);
}

// Takes the settings file guard before opening the INI, and holds it for the whole
// read-modify-write. Keys this form doesn't know, and other sections, are therefore written over
// the current file. Any exception stops the remaining keys, names the path and returns false.
bool TfrmZQset::WriteKeys() {
  const std::filesystem::path path = gateway::data::IniFilePath();
  try {
    const gateway::pay::SettingsFileGuard lock(path);
    IniFile ini(path);
    // The box is constructed only when a secret actually needs protecting.
    std::optional<platform::secret::SecretBox> box;
    for (const KeyEntry& entry : kKeys) {
      const std::string control(entry.control);
      switch (entry.kind) {
        case KeyKind::kText:
          ini.WriteString(kSection, entry.key, state_.texts[control]);
          break;
        case KeyKind::kSecret: {
          const std::string& text = state_.texts[control];
          const StoredSecret& secret = secrets_[control];
          // An untouched mask over a protected value rewrites the exact stored string.
          if (text == kSecretMask &&
              platform::secret::IsProtected(secret.stored)) {
            ini.WriteString(kSection, entry.key, secret.stored);
            break;
          }
          // When the text is still the mask here, the stored value is unprotected, so its clear
          // text is written protected. Otherwise the typed text is used.
          const std::string plain =
              text == kSecretMask ? secret.plain.value_or("") : text;
          // An empty field writes an empty key rather than protecting an empty string.
          if (plain.empty()) {
            ini.WriteString(kSection, entry.key, "");
            break;
          }
          if (!box) box.emplace();
          platform::secret::WriteSecret(ini, kSection, entry.key, plain, *box);
          break;
        }
        case KeyKind::kBool:
          ini.WriteBool(kSection, entry.key, state_.checks[control]);
          break;
        case KeyKind::kYes:
          // Off removes the key instead of writing "NO", so only "YES" or no key is ever stored.
          if (state_.checks[control]) {
            ini.WriteString(kSection, entry.key, "YES");
          } else {
            ini.DeleteKey(kSection, entry.key);
          }
          break;
        case KeyKind::kDebug:
          ini.WriteYes(kSection, entry.key, state_.checks[control]);
          break;
        case KeyKind::kLongSocket:
          ini.DeleteKey(kSection, entry.key);
          break;
      }
    }
    ini.WriteInteger(kSection, "SelfOrderDish", state_.self_order_dish);
    ini.WriteString(kSection, "POSFUNC", FormatPosFunc(state_.pos_func));
    // A text that isn't a number stores 0.
    ini.WriteInteger(kSection, "CheckoutLockDesk",
                     platform::text::StrToIntDefault(
                         state_.texts["edtCheckoutLockDesk"], 0));
    // The default printer is also copied to [BillPrn] Printer.
    ini.WriteString("BillPrn", "Printer", state_.texts["cbDefaultPrinter"]);
    return true;
  } catch (const std::exception& error) {
    ShowWriteFailure(path.string(), error);
    return false;
  }
}

// Works under the request lock and a FileScope on the registry: reloads the registry if changed,
// restores masked passwords by row, lets WalkDeviceGrid decide every row, and copies the
// normalized cells back. It then applies the verdicts and saves.
bool TfrmZQset::StoreDevices() {
  gateway::data::TMobileMgr& devices = *peers_.devices;
  const platform::core::MutexLock lock(*peers_.request_lock);
  // What another program (ZQ --add-handheld) registered meanwhile stays: the
  // rows are decided against the registry as it now stands, and no other
  // program writes it before it is saved.
  const gateway::data::TMobileMgr::FileScope scope(devices);
  devices.ReloadIfChanged();
  const std::vector<RegisteredDevice> registered = RegisteredDevices(devices);
  // A password still masked is the device's own.
  std::vector<DeviceRow> rows = state_.mobiles;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    // A blank row past row_devices_ that somehow holds the mask gets an empty password.
    if (rows[row][kColPassword] != kSecretMask) continue;
    rows[row][kColPassword] = row < row_devices_.size()
                                  ? devices.GetDevPassword(row_devices_[row])
                                  : std::string();
  }
  const std::vector<RowVerdict> verdicts = WalkDeviceGrid(rows, registered);
  // Only the uid and name cells are copied back, not the password, so restored passwords never
  // reach the view.
  for (std::size_t row = 0; row < rows.size(); ++row) {
    state_.mobiles[row][kColUid] = rows[row][kColUid];
    state_.mobiles[row][kColName] = rows[row][kColName];
  }
  // A refused row only shows its message while the other verdicts still apply; only a failing
  // SaveAll makes this return false.
  for (const RowVerdict& verdict : verdicts) {
    switch (verdict.kind) {
      case RowVerdict::Kind::kRefused:
        peers_.prompts->ShowInfo(verdict.message, kCaption);
        break;
      case RowVerdict::Kind::kUpdate:
        devices.Items(verdict.device).Name = verdict.name;
        break;
      case RowVerdict::Kind::kAdd: {
        // A negative index means the device was not added, so no name is set.
        const int index =
            devices.AddDevice(verdict.uid, "", std::to_string(verdict.id));
        if (index >= 0) devices.Items(index).Name = verdict.name;
        break;
      }
      case RowVerdict::Kind::kSkipped:
      case RowVerdict::Kind::kUnchanged:
        break;
    }
  }
  try {
    devices.SaveAll();
    return true;
  } catch (const std::exception& error) {
    ShowWriteFailure(devices.GetListFileName(), error);
    return false;
  }
}

// Saves the payment list under the lock, then each template in its own try, so one failure doesn't
// stop the others; returns false if any of them failed.
bool TfrmZQset::StoreCloudPos() {
  bool saved = true;
  try {
    const platform::core::MutexLock lock(*peers_.request_lock);
    peers_.subjects->SaveToFile();
  } catch (const std::exception& error) {
    ShowWriteFailure("txt\\付款方式表.TXT", error);
    saved = false;
  }
  const TicketTemplate* models[] = {&state_.mod1, &state_.mod2, &state_.mod3};
  for (int number = 1; number <= 3; ++number) {
    std::filesystem::path file;
    try {
      file = TemplateFile(number);
      SaveTicketTemplate(file, *models[number - 1]);
    } catch (const std::exception& error) {
      // file is still empty only when TemplateFile itself threw, so the name is rebuilt by hand
      // for the message.
      ShowWriteFailure(file.empty()
                           ? "caippic\\mod" + std::to_string(number) + ".txt"
                           : file.string(),
                       error);
      saved = false;
    }
  }
  return saved;
}

void TfrmZQset::sb_saveClick() {
  // Only an open form saves, so a second OK, or an OK after Cancel or btPayCfgClick, does nothing.
  if (result_ != Result::kOpen) return;
  bool saved = WriteKeys();
  // Each store call comes before the &&, so an earlier failure doesn't short-circuit the later
  // stores.
  saved = StoreDevices() && saved;
  // The payment list and the ticket templates are stored whatever page is
  // showing: edits made on the cloud-POS page are never lost by pressing OK
  // on another (an unedited template is written back byte for byte).
  saved = StoreCloudPos() && saved;
  if (!saved) return;  // stays open; what failed was named
  peers_.prompts->ShowInfo(kAppliedText, kCaption);
  result_ = Result::kOk;
}

void TfrmZQset::sb_exitClick() {
  // Cancel never overrides an OK already given.
  if (result_ == Result::kOpen) result_ = Result::kCancel;
}

// Acts at once rather than on OK, so Cancel doesn't undo it. state_.startup changes even if the
// write throws.
void TfrmZQset::cbStartupClick(bool checked) {
  state_.startup = checked;
  try {
    if (checked) {
      platform::proc::WriteAutostartEntry(
          kAutostartName,
          peers_.program ? *peers_.program : platform::proc::ExecutablePath(),
          AutostartFolder());
    } else {
      platform::proc::RemoveAutostartEntry(kAutostartName, AutostartFolder());
    }
  } catch (const std::exception&) {
    // As a settings store that cannot be opened: nothing happens.
  }
}

void TfrmZQset::btPayCfgClick() {
  // The result is set before the dialog opens, so a later OK stores nothing.
  result_ = Result::kCancel;
  if (peers_.open_pay_settings) peers_.open_pay_settings();
}

// Only controls that LoadKeys created can be set and unknown names are ignored, so FormShow must
// run first.
void TfrmZQset::SetText(std::string_view control, std::string_view text) {
  const auto found = state_.texts.find(control);
  if (found != state_.texts.end()) found->second = std::string(text);
}

void TfrmZQset::SetCheck(std::string_view control, bool checked) {
  const auto found = state_.checks.find(control);
  if (found != state_.checks.end()) found->second = checked;
}

void TfrmZQset::SetSelfOrderDish(int index) { state_.self_order_dish = index; }

void TfrmZQset::SetPosFunc(const PosFunc& boxes) { state_.pos_func = boxes; }

void TfrmZQset::SetPage(SettingsPage page) { state_.page = page; }

void TfrmZQset::SetTemplateText(int number, std::string_view text) {
  TicketTemplate* models[] = {&state_.mod1, &state_.mod2, &state_.mod3};
  if (number >= 1 && number <= 3) models[number - 1]->text = std::string(text);
}

void TfrmZQset::asgMobilesEditCellDone(int row, int column,
                                       std::string_view text) {
  if (row < 0 || static_cast<std::size_t>(row) >= state_.mobiles.size() ||
      column < kColUid || column >= kDeviceColumns || column == kColMark) {
    return;
  }
  DeviceRow& cells = state_.mobiles[static_cast<std::size_t>(row)];
  cells[static_cast<std::size_t>(column)] = std::string(text);
  if (column >= kColName) cells[kColMark] = std::string(kChangedMark);
}

// Edits both the shown copy and, under the lock, the shared entry found by Code, so the change
// stands even if the dialog is cancelled. A code no longer in the list changes only the copy.
void TfrmZQset::asgZFFSCheckBoxClick(int row, bool checked) {
  if (row < 0 || static_cast<std::size_t>(row) >= state_.subjects.size())
    return;
  gateway::data::TSubject& shown =
      state_.subjects[static_cast<std::size_t>(row)];
  shown.Enabled = checked;
  const platform::core::MutexLock lock(*peers_.request_lock);
  const int index = peers_.subjects->IndexOfCode(shown.Code);
  if (index >= 0) peers_.subjects->Items(index).Enabled = checked;
}

void TfrmZQset::asgZFFSEditCellDone(int row, int column,
                                    std::string_view text) {
  if (row < 0 || static_cast<std::size_t>(row) >= state_.subjects.size())
    return;
  gateway::data::TSubject& shown =
      state_.subjects[static_cast<std::size_t>(row)];
  if (column != 4) return;  // the other columns are not stored
  shown.Param = std::string(text);
  const platform::core::MutexLock lock(*peers_.request_lock);
  const int index = peers_.subjects->IndexOfCode(shown.Code);
  if (index >= 0) peers_.subjects->Items(index).Param = shown.Param;
}

}  // namespace gateway::settings
