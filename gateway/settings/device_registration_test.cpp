// A handheld entered in an empty row of the settings form's device grid is
// known to the gateway program at its next start: its login reaches the
// back-end with the terminal number given there and is answered.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gate/gate_messages.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/settings/settings_peers_fake.h"
#include "gateway/settings/zq_settings_form.h"
#include "platform/files/atomic_file.h"
#include "platform/msg/window.h"
#include "platform/net/tcp_stream.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tests/build_tree.h"
#include "tools/loopback_port.h"

namespace gateway::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::msg::Message;
using platform::msg::Window;

// The next WM_GATE with `lparam` (any but a ping for nullopt); the gateway's
// pings are echoed meanwhile.
std::optional<Message> WaitForGate(Window& backend,
                                   std::optional<std::int64_t> lparam) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<Message> message = backend.Wait(1s);
    if (!message || message->msg != gate::kWmGate) continue;
    if (message->lparam == gate::kGateEcho10) {
      backend.Post(message->sender_window, gate::kWmGate, 0, gate::kGateEcho10);
    }
    if (lparam ? message->lparam == *lparam
               : message->lparam != gate::kGateEcho10) {
      return message;
    }
  }
  return std::nullopt;
}

class Handheld {
 public:
  explicit Handheld(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!stream_) {
      try {
        stream_ = platform::net::TcpStream::Connect("127.0.0.1", port, 1s);
      } catch (const std::exception&) {
        if (std::chrono::steady_clock::now() > deadline) throw;
        backoff_.Wait(50ms);
      }
    }
  }
  void Send(std::string_view request) { stream_->SendAll(request); }
  std::string Reply() {
    std::string reply;
    std::array<char, 4096> chunk;
    while (reply.find("\r\n") == std::string::npos) {
      const auto count = stream_->Receive(chunk, 60s);
      if (!count || *count == 0) break;
      reply.append(chunk.data(), *count);
    }
    return platform::text::FromGbk(platform::text::GbkText(reply));
  }

 private:
  // A window nobody posts to: waiting on it is a pause between attempts.
  Window backoff_ = Window::Create();
  std::optional<platform::net::TcpStream> stream_;
};

TEST(DeviceRegistration, AHandheldAddedInTheGridLogsInThroughTheGateway) {
  gateway::data::TempAppDir app;
  fs::copy_file(fs::path(QV_APP_DIR) / "ZQ", app.path() / "ZQ");

  // The operator enters the new handheld in the first empty row.
  SettingsPeersFake fake;
  fake.devices.LoadFromFile();
  TfrmZQset form(fake.Peers(app.path()));
  form.FormShow();
  form.asgMobilesEditCellDone(0, kColUid, "PDA7");
  form.asgMobilesEditCellDone(0, kColName, "007");
  form.asgMobilesEditCellDone(0, kColLogin, "1001");
  form.asgMobilesEditCellDone(0, kColPassword, "pw");
  form.sb_saveClick();
  ASSERT_EQ(form.result(), TfrmZQset::Result::kOk);

  const tools::LoopbackPort held;
  const std::uint16_t port = held.number();
  ::setenv("QV_ZQ_PORT", std::to_string(port).c_str(), 1);
  Window backend = Window::Create();
  platform::proc::Process zq = platform::proc::Process::Start(
      app.path() / "ZQ", {std::to_string(backend.handle())});
  const std::optional<Message> hello = WaitForGate(backend, std::nullopt);
  ::unsetenv("QV_ZQ_PORT");
  ASSERT_TRUE(hello);
  const auto gateway =
      static_cast<platform::msg::WindowHandle>(hello->sender_window);

  Handheld handheld(port);
  // A handheld nobody entered is refused without a word to the back-end.
  handheld.Send(
      "<vorlink UID=\"PDA8\" cmd=\"login\" dev=\"pda\" seq=\"1\"><data>"
      "<a>1001</a><b>pw</b></data></vorlink>");
  EXPECT_NE(handheld.Reply().find("设备未注册"), std::string::npos);

  handheld.Send(
      "<vorlink UID=\"PDA7\" cmd=\"login\" dev=\"pda\" seq=\"2\"><data>"
      "<a>1001</a><b>pw</b></data></vorlink>");
  ASSERT_TRUE(WaitForGate(backend, gate::kGateFileReady));
  const std::string request =
      platform::files::ReadFile(app.path() / "txt" / "T1.TXT");
  EXPECT_EQ(request.rfind("DL", 0), 0u) << request;
  EXPECT_NE(request.find("007"), std::string::npos) << request;
  EXPECT_NE(request.find("1001"), std::string::npos) << request;
  platform::files::WriteFileAtomically(app.path() / "txt" / "R1.TXT",
                                       "DL   900\r\n1\r\n");
  backend.Post(gateway, gate::kWmGate, 0, gate::kGateFileReady);
  const std::string reply = handheld.Reply();
  EXPECT_NE(reply.find("<code>0</code>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<dishcount>"), std::string::npos) << reply;

  backend.Post(gateway, platform::msg::kWmClose, 0, 0);
  EXPECT_TRUE(zq.WaitFor(60s));
}

}  // namespace
}  // namespace gateway::settings
