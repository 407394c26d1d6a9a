// The suite on a full disk: the gate folder TXT and the log folder are small
// file systems of their own (tmpfs, mounted by the test; skipped where it
// cannot mount), filled to the last page while the real QvHandSet and ZQ
// run. Every request is answered at once: booked and told so when the
// answer file cannot be written, refused with the disk named when the
// request file cannot be; the logs hold back what they cannot write and say
// so once they can; the suite serves as before once there is room again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/db/connection.h"
#include "platform/text/cp936.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_client.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;

constexpr const char* kHandheld = "PDA00001";

// Fills the file system of `folder` to its last page with a file of its own.
void Fill(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string chunk(4096, 'f');
  for (;;) {
    const ssize_t written = ::write(fd, chunk.data(), chunk.size());
    if (written > 0) continue;
    ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
    break;
  }
  ::close(fd);
}

// Appends blanks to `file` until its file system is full.
void FillTail(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  while (::write(fd, " ", 1) == 1) {
  }
  EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
  ::close(fd);
}

class FullDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    for (const char* folder : {"TXT", "log"}) {
      const fs::path path = app_.path() / folder;
      fs::create_directories(path);
      if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m,mode=0700") !=
          0) {
        GTEST_SKIP() << "cannot mount a small file system on " << path << ": "
                     << std::strerror(errno);
      }
      mounted_.push_back(path);
    }
    db_ = DemoDatabase::Make(Backend::kSqlite);  // on the ordinary disk
    AddSuite(app_, db_->connection_string());
    tools::WriteHandheldRegistry(app_.path(), {{1, kHandheld, "1"}});
    backend_ = StartBackend(app_, port_, kDemoCounter);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }

  void TearDown() override {
    if (backend_) backend_->Stop();
    ReportSuite(app_, backend_.get(), HasFailure());
    for (const fs::path& path : mounted_) ::umount2(path.c_str(), MNT_DETACH);
  }

  // The reply (UTF-8) of one request on a connection of its own. The
  // deadline is far below the gateway's 150 s wait for an answer.
  std::string Exchange(const std::string& request) {
    const auto reply = ExchangeOnce(port_, request, std::chrono::seconds(60));
    EXPECT_TRUE(reply) << "no reply to " << tools::RequestCaption(request);
    return reply.value_or("");
  }
  std::string Accepted(const std::string& request) {
    const std::string reply = Exchange(request);
    EXPECT_FALSE(tools::JudgeReply(reply).refused)
        << tools::RequestCaption(request) << ": " << reply;
    return reply;
  }

  // Fills both small file systems. `without` gate files are removed first,
  // with the spare copies their writers trade places with (".NAME.PID.spare"),
  // so that writing one needs room of its own; the back-end's day log is
  // moved aside, so that its next line needs room of its own.
  void FillDisks(const std::vector<const char*>& without) {
    for (const char* name : without) {
      fs::remove(app_.path() / "TXT" / name);
      const std::string spare = std::string(".") + name + ".";
      for (const auto& entry : fs::directory_iterator(app_.path() / "TXT")) {
        if (entry.path().filename().string().starts_with(spare)) {
          fs::remove(entry.path());
        }
      }
    }
    const fs::path log = app_.path() / "log";
    for (const auto& entry : fs::directory_iterator(log)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("QvHandSet")) {
        fs::rename(entry.path(), log / ("aside-" + name));
      }
    }
    for (const fs::path& path : mounted_) Fill(path);
    // A day log the back-end made again between the move and the filling
    // (its lines follow its answers) could still take lines into the room
    // left in its last block, and so could the log moved aside, which the
    // back-end writes on for up to a second (it looks at a log's name once a
    // second): that room goes too.
    for (const auto& entry : fs::directory_iterator(log)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("QvHandSet") || name.starts_with("aside-")) {
        FillTail(entry.path());
      }
    }
  }
  void FreeDisks() {
    for (const fs::path& path : mounted_) fs::remove(path / "filler");
  }

  tools::RequestEnvelope Envelope() { return {kHandheld, ++seq_}; }

  std::int64_t BookedLines() {
    return db_->Open()
        .QueryFirst("SELECT COUNT(*) AS n FROM H_C_BillDetail")
        ->AsInt("n");
  }

  std::string DayLog() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(app_.path() / "log")) {
      if (entry.path().filename().string().starts_with("QvHandSet")) {
        text += app_.ReadFile("log/" + entry.path().filename().string())
                    .value_or("");
      }
    }
    return text;
  }

  SuiteAppDir app_;
  std::vector<fs::path> mounted_;
  std::unique_ptr<DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
};

TEST_F(FullDiskTest, EveryRequestIsAnsweredAtOnceAndTheSuiteRecovers) {
  Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  Accepted(tools::OpenDeskRequest(Envelope(), "A001", "2", "0001"));

  // The order is booked, though its answer file cannot be written.
  FillDisks({"R1.TXT"});
  const std::string booked = Accepted(tools::AddDishRequest(
      Envelope(), "A001", "0001", {Row("21", "02101", "2", "份")}));
  EXPECT_NE(tools::ReadableReply(booked).find("点菜成功"), std::string::npos)
      << booked;
  EXPECT_EQ(BookedLines(), 1);
  EXPECT_FALSE(app_.Exists("TXT/R1.TXT"));
  // So are the logins after it, and a refusal of the back-end comes too.
  for (int i = 0; i < 3; ++i) {
    Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  }
  const std::string unknown = Exchange(tools::AddDishRequest(
      Envelope(), "A001", "0001", {Row("22", "99999", "1", "份")}));
  EXPECT_NE(tools::JudgeReply(unknown).describe.find("菜式编码或单位错误"),
            std::string::npos)
      << unknown;

  // No room for the request file itself: refused at once, naming the disk.
  FreeDisks();
  FillDisks({"R1.TXT", "T1.TXT"});
  const std::string refused = Exchange(tools::AddDishRequest(
      Envelope(), "A001", "0001", {Row("23", "02102", "1", "份")}));
  const std::string describe = tools::JudgeReply(refused).describe;
  EXPECT_NE(describe.find("磁盘空间"), std::string::npos) << refused;
  EXPECT_NE(describe.find("No space left on device"), std::string::npos)
      << refused;
  EXPECT_EQ(BookedLines(), 1);

  // Room again: answered through the file as before, and the day log says
  // what it could not write meanwhile.
  FreeDisks();
  const std::string later = Accepted(tools::AddDishRequest(
      Envelope(), "A001", "0001", {Row("24", "02102", "1", "份")}));
  EXPECT_NE(tools::ReadableReply(later).find("点菜成功"), std::string::npos)
      << later;
  EXPECT_EQ(BookedLines(), 2);
  EXPECT_TRUE(app_.Exists("TXT/R1.TXT"));
  // The day log sees within seconds that it can be written again (a line
  // every few seconds goes to it while it cannot), and says then what it
  // held back.
  const std::string held_back = platform::text::ToGbk("条同类日志未写").bytes();
  EXPECT_TRUE(backend_->WaitUntil([&] {
    if (DayLog().find(held_back) != std::string::npos) return true;
    Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
    return false;
  })) << "the day log says nothing of the lines it held back";
}

}  // namespace
}  // namespace e2e
