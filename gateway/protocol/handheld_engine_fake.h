// A protocol engine with one known handheld for the command tests (tests
// only): requests go in as the handheld sends them, the gate lines come out,
// and the back-end's answer goes in for the reply. The program folder is a
// fresh one per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/text/cp936.h"

namespace gateway::protocol::testing {

// GBK bytes of a UTF-8 text, to write expected lines readably.
inline std::string G(std::string_view utf8) {
  return platform::text::ToGbk(utf8).bytes();
}
inline std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// The children of the reply's data element ("" for an empty one).
inline std::string DataOf(const std::string& reply) {
  const std::size_t open = reply.find("<data>");
  const std::size_t close = reply.find("</data>");
  if (open == std::string::npos || close == std::string::npos) return "";
  return reply.substr(open + 6, close - open - 6);
}

// The data of the error reply to `cmd` with `describe`.
inline std::string ErrorData(std::string_view cmd, std::string_view describe) {
  return "<error>errorflag</error><ackcommand>" + std::string(cmd) +
         "</ackcommand><successful>0</successful><code/><describe>" +
         std::string(describe) + "</describe>";
}

// Writes a dish table of one dish, 01001 鱼香肉丝 at 12.50.
inline void WriteOneDishTable() {
  gateway::data::WriteGbkTable("txt\\菜品表.TXT",
                               {gateway::data::GbkLine({{1, "01001"},
                                                        {6, "01"},
                                                        {8, "鱼香肉丝"},
                                                        {28, "    12.50"},
                                                        {37, "份"},
                                                        {41, "份"},
                                                        {45, "0"}})});
}

// The same table loaded as the menu.
inline void LoadOneDishMenu() {
  WriteOneDishTable();
  gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
}

// A request and the back-end's answer to it (GBK lines), and the reply's
// data that must come of it.
struct AnswerCase {
  const char* why;
  const char* cmd;
  std::string data;
  std::vector<std::string> answer;
  std::string want;
};

class HandheldEngineTest : public ::testing::Test {
 protected:
  HandheldEngineTest() {
    devices_.AddDevice("U1", "", "12");  // name "012"
    gateway::data::BindAsLoggedIn(devices_, "U1");
  }

  // Sends `cmd` with `data` (the data element's content) and `root` (more
  // root attributes); the gate lines (GBK), none when answered locally.
  std::vector<std::string> Send(std::string_view cmd, std::string_view data,
                                std::string_view root = " dev=\"pda\"") {
    request_.emplace("10.0.0.5");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"U1\" cmd=\"" +
        std::string(cmd) + "\" seq=\"1\"" + std::string(root) + "><data>" +
        std::string(data) + "</data></vorlink>";
    std::vector<std::string> lines;
    const platform::core::MutexLock lock(engine_.request_lock());
    if (!engine_.ProcessRequest(*request_, text)) {
      for (const auto& line : request_->FGateRequest) {
        lines.push_back(line.bytes());
      }
    }
    return lines;
  }
  // The data of a locally answered `cmd`.
  std::string Local(std::string_view cmd, std::string_view data) {
    EXPECT_TRUE(Send(cmd, data).empty()) << cmd << " went to the gate";
    return DataOf(request_->GetReplyText());
  }
  // Reply mode after Send: the back-end's answer (UTF-8 lines) in, the
  // reply's data out.
  std::string Answer(const std::vector<std::string>& lines) {
    std::vector<std::string> gbk;
    for (const std::string& line : lines) gbk.push_back(G(line));
    return AnswerGbk(gbk);
  }
  // The same with the answer's lines as GBK bytes.
  std::string AnswerGbk(const std::vector<std::string>& lines) {
    request_->FGateReply.clear();
    for (const std::string& line : lines) {
      request_->FGateReply.push_back(platform::text::GbkText(line));
    }
    const platform::core::MutexLock lock(engine_.request_lock());
    engine_.ParseGateReply(*request_);
    return DataOf(request_->GetReplyText());
  }

  void CheckAnswers(const std::vector<AnswerCase>& cases) {
    for (const AnswerCase& c : cases) {
      SCOPED_TRACE(c.why);
      Send(c.cmd, c.data);
      EXPECT_EQ(AnswerGbk(c.answer), c.want);
    }
  }

  gateway::data::TempAppDir dir_;
  gateway::data::TMobileMgr devices_{dir_.path().string()};
  platform::core::Mutex request_lock_;
  TPDAClient engine_{request_lock_, devices_, PdaClientSettings{}};
  std::optional<PdaRequest> request_;
};

}  // namespace gateway::protocol::testing
