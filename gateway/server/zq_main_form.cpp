#include "gateway/server/zq_main_form.h"

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "gateway/companions/companion_programs.h"
#include "gateway/companions/frpc_ini.h"
#include "gateway/data/app_dir.h"
#include "gateway/data/computer_name.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/month_log.h"
#include "gateway/data/secret_settings.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/default_key_pair.h"
#include "gateway/pay/settings_file_lock.h"
#include "gateway/protocol/pay_commands.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/protocol/settings_export.h"
#include "gateway/server/backend_watch.h"
#include "gateway/server/client_list.h"
#include "gateway/server/handheld_server.h"
#include "gateway/server/log_mask.h"
#include "gateway/server/payment_table.h"
#include "gateway/server/reverse_request.h"
#include "gateway/server/skin_file.h"
#include "gateway/server/time_text.h"
#include "gateway/server/udp_relay.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/day_logs.h"
#include "platform/files/ini_file.h"
#include "platform/files/log_writer.h"
#include "platform/msg/window.h"
#include "platform/net/local_address.h"
#include "platform/proc/executable_path.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"

namespace gateway::server {
namespace {

using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;
using platform::text::GbkText;

constexpr std::string_view kAppTitle = "接口服务";
constexpr std::size_t kMaxPanelLines = 1000;
constexpr std::chrono::milliseconds kTick{1000};
// A handheld payment left waiting is closed within a minute of the time an
// attended one would have stopped polling.
constexpr int kWaitingCloseTicks = 60;
// The stop lets messages run for 1 s, logs, and ends 2 s later.
constexpr std::chrono::milliseconds kStopLogAfter{1000};
constexpr std::chrono::milliseconds kStopEndAfter{3000};
constexpr std::chrono::milliseconds kDropStep{500};
constexpr int kDropSteps = 301;
constexpr int kDropSelfTestSteps = 61;

// A decimal argument, 0 when absent or not a number.
std::uint32_t NumberArgument(const std::vector<std::string>& args,
                             std::size_t index) {
  if (index >= args.size()) return 0;
  const int value = platform::text::StrToIntDefault(args[index], 0);
  return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// A panel keeps its last lines, each cut to a bounded length.
void PushBounded(std::deque<std::string>& lines, std::string_view text) {
  lines.push_back(gateway::data::LogExcerpt(text));
  while (lines.size() > kMaxPanelLines) lines.pop_front();
}

// What a gateway killed earlier left in the folders it writes: the
// temporaries of its atomic writes and the names of windows nobody receives
// on (a live program's are never touched). A line for the log, "" when
// nothing was left.
std::string RemoveLeftovers() {
  const std::vector<std::string> files =
      platform::files::RemoveStaleTemporariesIn(
          platform::files::AppDir(),
          {{""}, {"txt"}, {"SystemSet"}, {"CaipPic"}});
  const std::size_t windows = platform::msg::RemoveDeadWindows();
  if (files.empty() && windows == 0) return "";
  return "已删除上次运行留下的临时文件 " + std::to_string(files.size()) +
         " 个, 窗口 " + std::to_string(windows) + " 个";
}

// Every line of `text` after the full date and time of now.
GbkText Stamped(const GbkText& text) {
  const std::string stamp =
      FormatLocalTime(SystemClock::now(), "%Y-%m-%d %H:%M:%S.%L ");
  const std::string_view bytes = text.view();
  std::string out;
  out.reserve(bytes.size() + stamp.size());
  std::size_t begin = 0;
  for (;;) {
    // A GBK character never holds a line feed byte.
    const std::size_t end = bytes.find('\n', begin);
    const std::string_view line = bytes.substr(
        begin,
        end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (!line.empty() && line != "\r") out += stamp;
    out += line;
    if (end == std::string_view::npos) break;
    out += '\n';
    begin = end + 1;
  }
  return GbkText(std::move(out));
}

std::string ShortDate(std::filesystem::file_time_type when) {
  const auto system = std::chrono::file_clock::to_sys(when);
  return FormatLocalTime(
      std::chrono::time_point_cast<SystemClock::duration>(system), "%Y-%m-%d");
}

// The day log's name under AppDir.
std::string DayLogRelative() {
  return "log\\KESTRIM" + FormatLocalTime(SystemClock::now(), "%Y%m%d") +
         ".log";
}

}  // namespace

TfrmZQMain::TfrmZQMain(platform::msg::Window& window,
                       gateway::data::TMobileMgr& devices,
                       gateway::data::TMobileMgr& relay_devices,
                       ZqProgramValues values, std::vector<std::string> args)
    : window_(window),
      devices_(devices),
      relay_devices_(relay_devices),
      values_(values),
      args_(std::move(args)) {}

TfrmZQMain::~TfrmZQMain() {
  // FormDestroy: every thread that uses the engine, the records or the log
  // is stopped and joined before they go.
  stopping_ = true;
  devices_.SetProblemLog(nullptr);
  if (companions_) companions_->Stop();
  if (gate_) gate_->Cancel();
  if (handheld_) handheld_->Stop();
  if (relay_) relay_->Stop();
  if (drop_thread_.joinable()) drop_thread_.join();
  if (close_thread_.joinable()) close_thread_.join();
  AppendDayLog(FormatLocalTime(SystemClock::now(), "%Y-%m-%d %H:%M:%S") +
               " 关闭！");
  handheld_.reset();
  relay_.reset();
  cycle_.reset();
  gate_.reset();
  engine_.reset();
  clients_.reset();
}

std::string TfrmZQMain::DayLogName() const {
  return gateway::data::AppDir() + DayLogRelative();
}

void TfrmZQMain::AppendDayLog(std::string_view text) {
  AppendDayLog(platform::text::ToGbk(text));
}

void TfrmZQMain::AppendDayLog(const GbkText& text) {
  // The day log must never stop the gateway (a full disk included).
  const auto append = [this](const GbkText& line) {
    try {
      platform::files::AppendLine(*DayLogPath(), Stamped(line),
                                  platform::core::SystemClock::Instance());
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The count of a kind held back goes at the end of its text, before the
  // empty line an entry ends with.
  const auto noted = [](std::string bytes, std::size_t held) {
    if (held == 0) return GbkText(std::move(bytes));
    const std::size_t end =
        bytes.ends_with("\r\n") ? bytes.size() - 2 : bytes.size();
    bytes.insert(
        end,
        platform::text::ToGbk(platform::files::HeldBackNote(held)).bytes());
    return GbkText(std::move(bytes));
  };
  std::size_t held = 0;
  if (!day_log_throttle_.Admit(text.view(), held)) return;
  const bool written =
      held == 0 ? append(text) : append(noted(text.bytes(), held));
  for (const auto& report : day_log_throttle_.Written(written)) {
    append(noted(report.sample, report.count));
  }
}

std::shared_ptr<const std::filesystem::path> TfrmZQMain::DayLogPath() {
  std::string relative = DayLogRelative();
  const platform::core::MutexLock lock(day_log_lock_);
  if (relative != day_log_relative_ || !day_log_path_) {
    day_log_path_ = std::make_shared<const std::filesystem::path>(
        platform::files::AppPath(relative));
    day_log_relative_ = std::move(relative);
  }
  return day_log_path_;
}

void TfrmZQMain::WriteLog(std::string_view text) {
  const platform::core::MutexLock lock(log_lock_);
  // Request lines may carry what a handheld sent: kept to a bounded length.
  AppendDayLog(std::exchange(held_log_lines_, {}) +
               gateway::data::LogExcerpt(text) + "\r\n");
}

void TfrmZQMain::WriteHeldLogLines() {
  const platform::core::MutexLock lock(log_lock_);
  if (!held_log_lines_.empty()) {
    AppendDayLog(std::string_view(std::exchange(held_log_lines_, {})));
  }
}

void TfrmZQMain::WriteDebug(std::string_view caption, const GateLines& lines) {
  if (!debug_) return;
  const GbkText text = GbkText("\r\n") + platform::text::ToGbk(caption) +
                       GbkText("\r\n") + JoinGateLines(MaskGateLines(lines));
  const platform::core::MutexLock lock(log_lock_);
  if (!held_log_lines_.empty()) {
    AppendDayLog(std::string_view(std::exchange(held_log_lines_, {})));
  }
  AppendDayLog(text);
}

void TfrmZQMain::AddRequestLine(std::string_view text) {
  const platform::core::MutexLock lock(console_lock_);
  PushBounded(upper_lines_, text);
}

void TfrmZQMain::AddNoticeLine(std::string_view text) {
  const platform::core::MutexLock lock(console_lock_);
  PushBounded(lower_lines_, text);
}

int TfrmZQMain::AddClientRow(std::string_view address_text,
                             std::string_view state) {
  const platform::core::MutexLock lock(console_lock_);
  client_rows_.push_back({std::string(address_text), std::string(state)});
  return static_cast<int>(client_rows_.size()) - 1;
}

void TfrmZQMain::SetClientRowState(int row, std::string_view state) {
  const platform::core::MutexLock lock(console_lock_);
  if (row >= 0 && static_cast<std::size_t>(row) < client_rows_.size()) {
    client_rows_[static_cast<std::size_t>(row)].state = std::string(state);
  }
}

ZqMainState TfrmZQMain::state() const {
  const platform::core::MutexLock lock(console_lock_);
  ZqMainState state;
  state.caption = caption_;
  state.time_text = time_text_;
  state.upper_lines.assign(upper_lines_.begin(), upper_lines_.end());
  state.lower_lines.assign(lower_lines_.begin(), lower_lines_.end());
  state.client_rows = client_rows_;
  return state;
}

platform::core::Mutex& TfrmZQMain::request_lock() {
  return clients_->request_lock();
}

std::uint16_t TfrmZQMain::handheld_port() const {
  return handheld_ ? handheld_->port() : 0;
}

std::string TfrmZQMain::Banner() const {
  std::string banner = FormatLocalTime(SystemClock::now(), "%Y-%m-%d %H:%M") +
                       "  电子菜谱接口 － 版本:" + std::string(kZqVersion);
  try {
    banner += " / " + ShortDate(std::filesystem::last_write_time(
                          platform::proc::ExecutablePath()));
  } catch (const std::exception&) {
    // Without a readable file date the pair is left out.
  }
  banner += " H:" + std::to_string(watch_wnd_) +
            " P:" + std::to_string(backend_wnd_) +
            " SN:" + std::to_string(values_.store_no) + " " +
            gateway::data::GetComputerNameStr();
  return banner;
}

void TfrmZQMain::FormCreate() {
  watch_wnd_ = 0;
  backend_wnd_ = 0;
  companions_ = std::make_unique<gateway::companions::CompanionPrograms>(
      platform::files::AppDir(),
      gateway::companions::CompanionConsole{
          [this](std::string_view text) { AddNoticeLine(text); },
          [this](std::string_view text) { WriteLog(text); }});
  companions_->StopLeftoverProxy();
  CreateFolders();
  if (const std::string removed = RemoveLeftovers(); !removed.empty()) {
    AddNoticeLine(removed);
    WriteLog(removed);
  }
  platform::files::IniFile ini(gateway::data::IniFilePath());
  ReadCommandLine();
  ReadTitleAndModes(ini);
  clients_ = std::make_unique<ClientList>(*this);
  CreateEngine(ini);
  EraseCodePaySection(ini);
  MoveProxySettings(ini);
  ProtectSecretSettings(ini);
  CreateGateExchange();
  watch_ = std::make_unique<BackendWatch>(values_.parent_pid);
  log_keeper_ = std::make_unique<platform::files::DayLogKeeper>(
      platform::files::AppPath("log"),
      std::vector<std::string>{"KESTRIM", "DEBUG"}, ".log");
  StartTimer();
  ShowBanner();
  ShowStartProblems();
  // The relay registry is loaded before the relay's thread may read it.
  LoadRelayRegistry();
  StartUdpRelay();
  companions_->StartUpload();
}

// The folders the gateway writes into (one level) and the payment-method
// table.
void TfrmZQMain::CreateFolders() {
  for (const char* folder : {"log", "CaipPic", "Skins", "media", "txt"}) {
    try {
      std::error_code error;
      std::filesystem::create_directory(platform::files::AppPath(folder),
                                        error);
    } catch (const std::exception&) {
    }
  }
  try {
    WritePaymentMethodTableIfMissing();
  } catch (const std::exception& error) {
    AddNoticeLine(error.what());
  }
}

// The back-end's window, the watchdog's window and the UDP host; the back-end
// is told this window's handle at once.
void TfrmZQMain::ReadCommandLine() {
  if (args_.size() > 2) udp_host_ = args_[2];
  if (args_.size() > 1) watch_wnd_ = NumberArgument(args_, 1);
  if (!args_.empty() && !args_[0].empty()) {
    backend_wnd_ = NumberArgument(args_, 0);
    // From now on only the back-end's window is heard.
    if (platform::msg::ParseWindowHandle(args_[0]))
      window_.SetPartnerWindow(backend_wnd_);
    window_.Post(backend_wnd_, kWmGate, 0, window_.handle());
  }
}

// The handheld port, the window title and the debug and self-test modes.
void TfrmZQMain::ReadTitleAndModes(const platform::files::IniFile& ini) {
  port_text_ = values_.tablet_mode ? "7992" : "7990";
  if (values_.port_override)
    port_text_ = std::to_string(*values_.port_override);
  if (ini.ValueExists("KESTRIM", "TITLE")) {
    caption_ = ini.ReadString("KESTRIM", "TITLE", "");
  } else {
    caption_ = std::string(kAppTitle) + "[" + port_text_ + "]";
    if (ini.ReadYes("KESTRIM", "DEBUG")) caption_ += "  *调试日志*";
    if (ini.ReadYes("KESTRIM", "AUTOREADR1")) caption_ += "*";
  }
  debug_ = ini.ReadYes("KESTRIM", "DEBUG");
  self_test_ = ini.ReadYes("KESTRIM", "AUTOREADR1");
}

// The protocol engine, used under the connection list's request lock.
void TfrmZQMain::CreateEngine(const platform::files::IniFile& ini) {
  gateway::protocol::PdaClientSettings settings =
      gateway::protocol::ReadPdaClientSettings(ini);
  settings.FStoreNo = values_.store_no;
  engine_ = std::make_unique<gateway::protocol::TPDAClient>(
      clients_->request_lock(), devices_, std::move(settings));
}

// The failed code payments of an earlier run go, and its old payments; the
// charges whose outcome is not known and the recent payments stay, so that
// no code is charged twice.
void TfrmZQMain::EraseCodePaySection(platform::files::IniFile& ini) {
  try {
    gateway::pay::CodePayRecord(ini.path()).EraseResolved(SystemClock::now());
  } catch (const std::exception& error) {
    AddNoticeLine(error.what());
  }
}

// The reverse proxy's server and token, which an older zqkvr.ini holds, go
// to their own file before the tablets' copy of zqkvr.ini is written.
// Under the settings file's lock, from the file as it is now: the whole
// file is saved, so a `ZQ --resolve-code` or a payment noted meanwhile (and
// the start's own tidying of the record) stays.
void TfrmZQMain::MoveProxySettings(platform::files::IniFile& ini) {
  std::vector<std::string> lines;
  try {
    const gateway::pay::SettingsFileGuard lock(ini.path());
    ini.Reload();
    lines = gateway::companions::MoveProxySettings(
        ini, platform::files::AppPath(gateway::companions::kProxySettingsFile));
  } catch (const std::exception& error) {
    lines.push_back(error.what());
  }
  for (const std::string& line : lines) {
    AddNoticeLine(line);
    AppendDayLog(line);
  }
}

// Before anything reads or copies the file: the default key pair that
// earlier builds shared gives way to the folder's own, and every secret
// setting found in the clear is protected.
void TfrmZQMain::ProtectSecretSettings(platform::files::IniFile& ini) {
  const std::string renewed = gateway::pay::RenewSharedDefaultKey(ini);
  // Under the lock, from the file as it is now (see MoveProxySettings).
  std::string protected_line;
  try {
    const gateway::pay::SettingsFileGuard lock(ini.path());
    ini.Reload();
    protected_line = gateway::data::ProtectSecretSettings(ini);
  } catch (const std::exception& error) {
    protected_line = error.what();
  }
  for (const std::string& line :
       {renewed, protected_line,
        gateway::pay::SharedOwnKeyNotice(ini.path())}) {
    if (line.empty()) continue;
    AddNoticeLine(line);
    AppendDayLog(line);
  }
}

void TfrmZQMain::ShowStartProblems() {
  const auto show = [this](const std::string& line) {
    AddNoticeLine(line);
    AppendDayLog(line);
  };
  for (const std::string& notice : values_.setting_notices) show(notice);
  if (!devices_.LoadProblem().empty()) show(devices_.LoadProblem());
  if (const std::string cap = devices_.BeyondCapNotice(); !cap.empty())
    show(cap);
  for (const std::string& shared : devices_.SameHandSetNotices()) show(shared);
  devices_.SetProblemLog(show);
}

void TfrmZQMain::TidyDayLogs() {
  if (log_keeper_) log_keeper_->Tidy(values_.log_keep_days, SystemClock::now());
}

// The gate exchange with the back-end and the request cycle over it.
void TfrmZQMain::CreateGateExchange() {
  GateOptions gate_options;
  gate_options.debug = debug_;
  gate_options.self_test = self_test_;
  gate_options.backend_known = backend_wnd_ != 0;
  gate_options.udp_host = udp_host_;
  gate_options.udp_port = static_cast<std::uint16_t>(watch_wnd_ & 0xFFFF);
  // A waiting request receives the back-end's answer itself.
  if (backend_wnd_ != 0 && udp_host_.empty()) gate_options.window = &window_;
  gate_ = std::make_unique<GateExchange>(
      gate_options,
      RequestCycle::PostForRequests(
          [this](std::uint32_t msg, std::int64_t wparam, std::int64_t lparam) {
            return window_.Post(backend_wnd_, msg, wparam, lparam);
          }),
      *this);
  cycle_ = std::make_unique<RequestCycle>(*engine_, *gate_);
  // Without a back-end (and no tester's canned answers) a gate request is
  // answered at once.
  if (backend_wnd_ == 0 && udp_host_.empty() && !debug_) {
    backend_answering_ = false;
    gate_->SetBackendAnswering(false);
  }
}

// The one-second timer, with its first tick at once.
void TfrmZQMain::StartTimer() {
  timer_enabled_ = true;
  next_tick_ = SteadyClock::now() + kTick;
  TimerPingTimer();
}

// The banner and the start-up notices, on the panel and in the day log.
void TfrmZQMain::ShowBanner() {
  const std::string banner = Banner();
  AddNoticeLine(banner);
  AppendDayLog(banner);
  const std::string directory = gateway::data::AppDir();
  AddNoticeLine(directory);
  AddNoticeLine("");
  if (values_.tablet_mode) AddNoticeLine("-=IPAD接口=-");
  if (self_test_) {
    AddNoticeLine(
        "自测试模式！！仅供数据测试，恢复请删除zqkvr.ini后重新启动！");
  }
  if (backend_wnd_ == 0) AddNoticeLine("没有获得后台句柄，运行可能不正常！");
  AddNoticeLine("");
  AppendDayLog(directory);
}

// The relay's device registry, of the same account as the main one.
void TfrmZQMain::LoadRelayRegistry() {
  relay_devices_.SetAccount(devices_.Account());
  try {
    relay_devices_.LoadFromFile();
  } catch (const std::exception& error) {
    AddNoticeLine(error.what());
  }
}

// The UDP relay on the handheld port, and the day log's line of host,
// address, device limit and the relay's port and buffer.
void TfrmZQMain::StartUdpRelay() {
  UdpRelayOptions relay_options;
  relay_options.port = static_cast<std::uint16_t>(
      platform::text::StrToIntDefault(port_text_, 7990));
  relay_ = std::make_unique<UdpRelay>(relay_options, relay_devices_, *this);
  try {
    relay_->Start();
  } catch (const std::exception& error) {
    const std::string line =
        LongTimeText(SystemClock::now()) + " udp: " + error.what();
    AddNoticeLine(line);
    AppendDayLog(line);
  }
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  AppendDayLog(std::string(host) + "   " + platform::net::PrimaryIpv4Address() +
               "   " + std::to_string(values_.max_devices) + "   " +
               std::to_string(relay_->port()) + "   " +
               std::to_string(relay_->receive_buffer()));
}

void TfrmZQMain::FormShow() {
  platform::files::IniFile ini(gateway::data::IniFilePath());
  if (values_.tablet_mode) RewriteTabletSkins(ini);
  StartHandheldServer();
  ListAddresses();
  // The tablets' copy of the settings.
  try {
    gateway::protocol::IniToJsonFile(gateway::data::IniFilePath(), "CaipPic\\");
  } catch (const std::exception& error) {
    AddNoticeLine(error.what());
  }
  // Relative paths of the handlers resolve in the program folder.
  std::error_code error;
  std::filesystem::current_path(platform::files::AppDir(), error);
  const gateway::companions::ProxySettings proxy =
      gateway::companions::ReadProxySettings(
          ini,
          platform::files::AppPath(gateway::companions::kProxySettingsFile),
          values_.store_no,
          handheld_port() != 0 ? std::to_string(handheld_port()) : port_text_);
  if (!proxy.notice.empty()) {
    AddNoticeLine(proxy.notice);
    AppendDayLog(proxy.notice);
  }
  companions_->StartSyncAndProxy(proxy);
}

// The tablets' two skin files carry the store number; a changed skin must be
// fetched again by the tablets.
void TfrmZQMain::RewriteTabletSkins(const platform::files::IniFile& ini) {
  const std::string key = ini.ReadString("KESTRIM", "SkinKey", kDefaultSkinKey);
  const auto rewrite = [&](std::string_view name) {
    try {
      return RewriteSkinFile(platform::files::AppPath(name), values_.store_no,
                             key);
    } catch (const std::exception&) {
      return SkinRewrite::kFailed;
    }
  };
  const std::string changed_text = "自定义界面变更，请在vortaPad中更新皮肤！";
  switch (rewrite("skins\\interface.xml")) {
    case SkinRewrite::kFailed:
      AddRequestLine("自定义界面无效，请重新生成！");
      AppendDayLog("自定义界面无效，请重新生成！");
      break;
    case SkinRewrite::kChanged:
      AddRequestLine(changed_text);
      AppendDayLog(changed_text);
      break;
    case SkinRewrite::kUnchanged:
      break;
  }
  switch (rewrite("skins\\interface2.xml")) {
    case SkinRewrite::kFailed:
      AppendDayLog("自定义界面2无效，请重新生成！");
      break;
    case SkinRewrite::kChanged:
      AddRequestLine(changed_text);
      AppendDayLog(changed_text);
      break;
    case SkinRewrite::kUnchanged:
      break;
  }
}

// The handhelds' TCP server; each request runs under the request lock.
void TfrmZQMain::StartHandheldServer() {
  HandheldServerOptions options;
  options.port = static_cast<std::uint16_t>(
      platform::text::StrToIntDefault(port_text_, 7990));
  options.old_version = values_.old_version;
  options.idle_timeout = values_.idle_timeout;
  options.max_request_bytes = values_.max_request_bytes;
  options.max_unfinished_bytes = values_.max_unfinished_bytes;
  handheld_ = std::make_unique<HandheldServer>(
      options, *clients_, devices_, *this,
      [this](std::string_view text, std::string_view address,
             std::string_view place) {
        return HandleRequest(text, address, place);
      });
  try {
    handheld_->Start();
  } catch (const std::exception& error) {
    const std::string line =
        LongTimeText(SystemClock::now()) + " tcp: " + error.what();
    AddNoticeLine(line);
    AppendDayLog(line);
  }
}

// This computer's addresses with the handheld port, for the handhelds'
// set-up, on the panel and in the day log.
void TfrmZQMain::ListAddresses() {
  const std::string port = std::to_string(handheld_->port());
  for (const std::string& address : platform::net::LocalIpv4Addresses()) {
    devices_.LocalAddresses().push_back(address);
    AddNoticeLine("\t地址：" + address + "\tPort:" + port);
    AppendDayLog("\t地址：" + address + "  端口：" + port);
  }
}

RequestResult TfrmZQMain::HandleRequest(std::string_view request_text,
                                        std::string_view address,
                                        std::string_view place) {
  return cycle_->HandleRequest(request_text, address, place);
}

void TfrmZQMain::TimerPingTimer() {
  const auto now = SystemClock::now();
  WriteHeldLogLines();
  // The window kept lent to the gate exchange comes back while no request
  // waits: what came for this thread meanwhile is taken from then on.
  if (gate_) gate_->ReturnWindow();
  {
    const platform::core::MutexLock lock(console_lock_);
    time_text_ = FormatLocalTime(now, "%Y-%m-%d %H:%M:%S");
  }
  // After a fatal database error a watchdog restarts the gateway.
  if (cycle_ && cycle_->fatal_db_error() && watch_wnd_ != 0) {
    AppendDayLog(FormatLocalTime(now, "%Y-%m-%d %H:%M:%S") + "  自动关闭！");
    terminated_ = true;
    return;
  }
  // What ended connections left in the allocator goes back to the system.
  if (handheld_ && handheld_->ended_connections() != trimmed_after_) {
    trimmed_after_ = handheld_->ended_connections();
    ::malloc_trim(0);
  }
  // The heartbeat tells the watchdog that the gateway still runs.
  if (watch_wnd_ != 0) window_.Post(watch_wnd_, kWmHeartbeat, ::getpid(), 0);
  TidyDayLogs();
  if (companions_) companions_->ProxyWatch();
  if (--ticks_to_close_ <= 0 && !close_running_ && !stopping_) {
    ticks_to_close_ = kWaitingCloseTicks;
    StartWaitingPaymentsClose();
  }
  if (!WatchBackend(SteadyClock::now())) return;
  // An online order dropped into t0.txt goes to the back-end.
  if (!drop_running_ && !stopping_) {
    try {
      std::error_code error;
      if (std::filesystem::is_regular_file(
              platform::files::AppPath("txt\\t0.txt"), error)) {
        StartOnlineOrderDrop();
      }
    } catch (const std::exception&) {
    }
  }
}

bool TfrmZQMain::WatchBackend(SteadyClock::time_point now) {
  if (!watch_) return true;
  // An answer a waiting request received itself was heard too.
  if (const pid_t heard = heard_pid_.exchange(0); heard != 0) {
    watch_->Heard(heard);
  }
  std::function<bool()> ping;
  if (backend_wnd_ != 0 && udp_host_.empty()) {
    ping = [this] {
      return window_.Post(backend_wnd_, kWmGate, 0, gate::kGateEcho10);
    };
  }
  const BackendWatch::Verdict verdict = watch_->Tick(now, ping);
  const std::string time =
      FormatLocalTime(SystemClock::now(), "%Y-%m-%d %H:%M:%S");
  if (verdict == BackendWatch::Verdict::kGone) {
    // Nobody is left to answer the handhelds or to stop the gateway; the
    // handheld port must be free for the next back-end's gateway.
    AppendDayLog(time + "  后台程序已退出，接口程序关闭！(back-end gone)");
    terminated_ = true;
    return false;
  }
  if (!ping) return true;
  const bool answering = verdict == BackendWatch::Verdict::kAnswering;
  if (answering != backend_answering_) {
    backend_answering_ = answering;
    gate_->SetBackendAnswering(answering);
    const std::string line =
        time + (answering ? "  后台程序恢复应答 (back-end answers again)"
                          : "  后台程序无应答，手持请求即时回复 (back-end not "
                            "answering)");
    AddNoticeLine(line);
    AppendDayLog(line);
  }
  return true;
}

void TfrmZQMain::StartWaitingPaymentsClose() {
  if (close_thread_.joinable()) close_thread_.join();
  close_running_ = true;
  close_thread_ = std::thread([this] {
    for (const std::string& line : gateway::protocol::CloseLeftWaitingPayments(
             [this] { return stopping_.load(); })) {
      WriteLog(line);
    }
    close_running_ = false;
  });
}

void TfrmZQMain::StartOnlineOrderDrop() {
  if (drop_thread_.joinable()) drop_thread_.join();
  drop_running_ = true;
  // On its own thread, so that neither the heartbeat nor the back-end's
  // answer (handled here) waits while a handheld request holds the lock.
  drop_thread_ = std::thread([this] { OnlineOrderDrop(); });
}

void TfrmZQMain::OnlineOrderDrop() {
  try {
    // While the back-end does not answer the order stays in t0.txt.
    const std::optional<GateExchange::Turn> turn = gate_->TakeTurn();
    if (!turn || stopping_) {
      drop_running_ = false;
      return;
    }
    const std::filesystem::path drop = platform::files::AppPath("txt\\t0.txt");
    const GateLines request = SplitGateLines(platform::files::ReadFile(drop));
    // The order leaves t0.txt only once it is in T1.TXT.
    SaveGateLines(GateFile(gate::kRequestFile), request);
    std::filesystem::remove(drop);
    WriteDebug("----- T0.txt --------", request);
    AddRequestLine(FormatLocalTime(SystemClock::now(), "%H:%M:%S.%L") +
                   ",网络订单");
    const GateWait wait = gate_->PostAndWait(
        *turn, request,
        kDropStep * (self_test_ ? kDropSelfTestSteps : kDropSteps));
    // Only this order's own answer: never an earlier request's.
    if (!wait.answer) throw GateUnavailable(std::string(kNoAnswerText));
    SaveGateLines(GateFile("R0.TXT"), *wait.answer);
    WriteDebug(
        std::to_string(wait.waited.count()) + "ms ----- R0.txt -------- ",
        *wait.answer);
  } catch (const std::exception& error) {
    WriteLog(LongTimeText(SystemClock::now()) + " t0.txt: " + error.what());
  }
  drop_running_ = false;
}

// The line of a WM_GATE on the upper panel and in the day log.
std::string TfrmZQMain::MessageLine(const platform::msg::Message& message) {
  return FormatLocalTime(SystemClock::now(), "%H:%M:%S.%L") +
         " Message WParam:" + std::to_string(message.wparam) +
         " LParam:" + std::to_string(message.lparam);
}

void TfrmZQMain::BackendMessage(const platform::msg::Message& message) {
  // The watch hears it at the next heartbeat, on the main thread.
  if (backend_wnd_ != 0 && message.sender_window == backend_wnd_) {
    heard_pid_ = message.sender_pid;
  }
  const std::string line = MessageLine(message);
  AddRequestLine(line);
  // Into the day log with the request's own line, after the reply (or at
  // the next heartbeat): the reply does not wait for the disk.
  const platform::core::MutexLock lock(log_lock_);
  held_log_lines_ += line + "\r\n";
}

void TfrmZQMain::WMGate(const platform::msg::Message& message) {
  if (watch_ && backend_wnd_ != 0 && message.sender_window == backend_wnd_) {
    watch_->Heard(message.sender_pid);
  }
  // The echo of the heartbeat's ping is no answer and no log line.
  if (message.lparam == gate::kGateEcho10) return;
  const std::string line = MessageLine(message);
  AddRequestLine(line);
  if (message.lparam != kGateReverse) {
    // The waiting exchange goes on while the line is written. The back-end
    // that cannot write R1.TXT (a full disk) sends the answer itself.
    std::optional<std::string> carried;
    if (!message.bytes.empty() &&
        (backend_wnd_ == 0 || message.sender_window == backend_wnd_)) {
      carried = message.bytes;
    }
    if (gate_) gate_->AnswerArrived(std::move(carried));
    WriteLog(line);
    return;
  }
  WriteLog(line);
  try {
    if (engine_ && ServeReverseRequest(engine_->FPadMessages())) {
      window_.Post(backend_wnd_, kWmGate, 0, kGateReverse);
    }
  } catch (const std::exception& error) {
    WriteLog(LongTimeText(SystemClock::now()) + " T20.TXT: " + error.what());
  }
}

void TfrmZQMain::WMClose() {
  if (stop_started_) return;
  timer_enabled_ = false;
  stopping_ = true;
  try {
    devices_.SaveCurrent();
    devices_.SyncAll();
  } catch (const std::exception& error) {
    AddNoticeLine(error.what());
  }
  AddNoticeLine("");
  AddNoticeLine("        正在停止接口程序... ...");
  Stop();
  stop_started_ = SteadyClock::now();
}

void TfrmZQMain::Stop() {
  // A request waiting for the back-end gives up; every connection thread
  // ends and is joined.
  if (gate_) gate_->Cancel();
  try {
    if (handheld_) handheld_->Stop();
  } catch (const std::exception&) {
  }
}

void TfrmZQMain::RequestClose() {
  close_requested_ = true;
  window_.Wake();
}

int TfrmZQMain::Run() {
  while (!terminated_) {
    if (close_requested_.exchange(false)) WMClose();
    const auto now = SteadyClock::now();
    auto until = now + std::chrono::hours(1);
    if (timer_enabled_) until = std::min(until, next_tick_);
    if (stop_started_) {
      until = std::min(until, *stop_started_ + (stop_logged_ ? kStopEndAfter
                                                             : kStopLogAfter));
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(until - now, SteadyClock::duration::zero()));
    std::optional<platform::msg::Message> message;
    try {
      message = window_.Wait(wait);
    } catch (const std::exception& error) {
      AddNoticeLine(error.what());
      AppendDayLog(error.what());
      RequestClose();
      continue;
    }
    if (message) {
      if (message->msg == platform::msg::kWmClose) {
        WMClose();
      } else if (message->msg == kWmGate) {
        WMGate(*message);
      }
    }
    const auto after = SteadyClock::now();
    if (timer_enabled_ && after >= next_tick_) {
      next_tick_ += kTick;
      if (next_tick_ <= after) next_tick_ = after + kTick;
      TimerPingTimer();
    }
    if (stop_started_) {
      if (!stop_logged_ && after >= *stop_started_ + kStopLogAfter) {
        AppendDayLog(FormatLocalTime(SystemClock::now(), "%Y-%m-%d %H:%M:%S") +
                     "  接口程序关闭！");
        stop_logged_ = true;
      }
      if (stop_logged_ && after >= *stop_started_ + kStopEndAfter)
        terminated_ = true;
    }
  }
  return 0;
}

}  // namespace gateway::server
