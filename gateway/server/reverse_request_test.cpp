/*
 * Tests the T20.TXT answers: a queued notice with its trimmed key and Base64 text, lines joined
 * with blank ones dropped, other codes repeated, and a one-line request refused. A last test runs
 * the file round trip in a temporary application directory.
 */
#include "gateway/server/reverse_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "gateway/protocol/pad_messages.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

TEST(AnswerReverseRequestTest, QueuesANoticeAndAnswersOne) {
  gateway::protocol::PadMessages notices;
  // The key line's trailing spaces are trimmed to "0012", and "hello" is queued as its Base64.
  const GateLines answer = AnswerReverseRequest(
      {GbkText("DXX 0028"), GbkText("0012        "), GbkText("hello")},
      notices);
  EXPECT_EQ(answer, (GateLines{GbkText("DXX 0028"), GbkText("1")}));
  EXPECT_EQ(notices.Lines(), std::vector<std::string>{"0012=aGVsbG8="});
}

TEST(AnswerReverseRequestTest, JoinsNoticeLinesAndDropsBlankOnes) {
  gateway::protocol::PadMessages notices;
  (void)AnswerReverseRequest({GbkText("DXX 0028"), GbkText("0012"),
                              GbkText(" a "), GbkText("   "), GbkText("b")},
                             notices);
  // "a\r\nb" in Base64.
  EXPECT_EQ(notices.Take("0012"), "YQ0KYg==");
  // No key or no text queues nothing.
  (void)AnswerReverseRequest(
      {GbkText("DXX 0028"), GbkText("    "), GbkText("x")}, notices);
  (void)AnswerReverseRequest({GbkText("DXX 0028"), GbkText("0013")}, notices);
  EXPECT_TRUE(notices.Lines().empty());
}

TEST(AnswerReverseRequestTest, OtherCodesAreRepeatedAndShortRequestsRefused) {
  gateway::protocol::PadMessages notices;
  const GateLines other = {GbkText("ABC 0028"), GbkText("x")};
  EXPECT_EQ(AnswerReverseRequest(other, notices), other);
  EXPECT_EQ(AnswerReverseRequest({GbkText("DXX 0028")}, notices),
            GateLines{platform::text::ToGbk("T20.TXT 文件内容无法识别！")});
  EXPECT_TRUE(notices.Lines().empty());
}

TEST(ServeReverseRequestTest, WritesR20OnlyForAnExistingRequest) {
  // The directory name carries the process id, and removing it first clears leftovers from an
  // earlier run.
  const fs::path dir =
      fs::temp_directory_path() / ("qv-reverse-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "TXT");
  const platform::files::ScopedAppDir app_dir(dir);
  gateway::protocol::PadMessages notices;

  // With no T20.TXT present, the call returns false and writes nothing.
  EXPECT_FALSE(ServeReverseRequest(notices));
  EXPECT_FALSE(fs::exists(dir / "TXT" / "R20.TXT"));

  platform::files::WriteFileAtomically(dir / "TXT" / "T20.TXT",
                                       "DXX 0028\r\n0012\r\nhi\r\n");
  // Each saved line ends in "\r\n", and a DXX request is answered with its first line and "1".
  EXPECT_TRUE(ServeReverseRequest(notices));
  EXPECT_EQ(platform::files::ReadFile(dir / "TXT" / "R20.TXT"),
            "DXX 0028\r\n1\r\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gateway::server
