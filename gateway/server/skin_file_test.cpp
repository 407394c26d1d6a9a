/*
 * Tests RewriteSkinFile on a temporary file encoded the way skins are stored, Base64 over the
 * scramble under the skin key. Each case writes XML, runs the rewrite, then decodes the file again
 * and compares both the result and the text. A second test checks that a missing file and a file
 * that is not an encoded skin both give kFailed and that the file's bytes are left as they were.
 */
#include "gateway/server/skin_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/files/atomic_file.h"

namespace gateway::server {
namespace {

namespace fs = std::filesystem;
using gateway::protocol::DecodeBase64;
using gateway::protocol::EncodeBase64;
using gateway::protocol::ScrambleStr;
using gateway::protocol::UnscrambleStr;

constexpr std::string_view kKey = "ZenopPadDlg";

class RewriteSkinFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test runs from sharing one file; TearDown
    // removes it after every test.
    file_ = fs::temp_directory_path() /
            ("qv-skin-" + std::to_string(::getpid()) + ".xml");
  }
  void TearDown() override { fs::remove(file_); }
  void Write(std::string_view xml) {
    // Scrambles under kKey first and then Base64-encodes, the same order the skin files use.
    platform::files::WriteFileAtomically(file_,
                                         EncodeBase64(ScrambleStr(xml, kKey)));
  }
  std::string Read() {
    // Undoes Write in reverse order, Base64 first and then the scramble, so results compare as
    // plain XML.
    return UnscrambleStr(DecodeBase64(platform::files::ReadFile(file_)), kKey);
  }
  fs::path file_;
};

TEST_F(RewriteSkinFileTest, SetsTheStoreAndItsPictureMark) {
  struct Case {
    const char* why;
    const char* xml;
    std::int64_t store;
    SkinRewrite result;
    const char* want;
  };
  // The cases run in order on the same file, and each overwrites it first. In the first case the
  // trailing "tail" is missing from the expected text, so a changed file loses what follows the
  // root's closing tag. In the third case nothing changes, so the file is not rewritten and its
  // trailing "x" stays.
  const Case cases[] = {
      {"store set, mark added",
       "<ZenopPadDlg><CompID>0</CompID></ZenopPadDlg>tail", 12,
       SkinRewrite::kChanged,
       "<ZenopPadDlg><CompID>12</CompID><UpdatePicNum>999</UpdatePicNum></"
       "ZenopPadDlg>"},
      {"store 0 removes the mark",
       "<ZenopPadDlg><CompID>12</CompID><UpdatePicNum>999</UpdatePicNum></"
       "ZenopPadDlg>",
       0, SkinRewrite::kChanged,
       "<ZenopPadDlg><CompID>0</CompID></ZenopPadDlg>"},
      {"nothing to change",
       "<ZenopPadDlg><CompID>12</CompID><UpdatePicNum>999</UpdatePicNum>"
       "</ZenopPadDlg>x",
       12, SkinRewrite::kUnchanged,
       "<ZenopPadDlg><CompID>12</CompID><UpdatePicNum>999</UpdatePicNum></"
       "ZenopPadDlg>x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Write(c.xml);
    EXPECT_EQ(RewriteSkinFile(file_, c.store, kKey), c.result);
    EXPECT_EQ(Read(), c.want);
  }
}

TEST_F(RewriteSkinFileTest, FailsOnMissingOrUndecodableFile) {
  // Nothing has been written yet, so this call sees a missing file.
  EXPECT_EQ(RewriteSkinFile(file_, 12, kKey), SkinRewrite::kFailed);
  platform::files::WriteFileAtomically(file_, "not base64 of a skin");
  EXPECT_EQ(RewriteSkinFile(file_, 12, kKey), SkinRewrite::kFailed);
  // The undecodable file must keep its exact bytes.
  EXPECT_EQ(platform::files::ReadFile(file_), "not base64 of a skin");
}

}  // namespace
}  // namespace gateway::server
