// The settings files a site edits on the server, saved as GBK (Windows), as
// UTF-8 with or without a byte-order mark (nano, vi) or as UTF-16 with its
// mark (an editor's "Unicode"): the real QvHandSet
// with its gateway and both libraries, on the demo restaurant (SQLite, and
// PostgreSQL when QV_TEST_PG is set). The counter that handSet.ini names
// totals and settles from a handheld; the texts of LocalSysInfo.ini, zqkvr.ini
// and the menu-board's dish extension file reach the tickets and the
// handheld as written; the back-end's rewrite of handSet.ini keeps the file's
// encoding and line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/print/ticket_test_support.h"
#include "platform/db/connection.h"
#include "platform/files/ini_file.h"
#include "platform/money/money.h"
#include "platform/money/money_text.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/handheld_road.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

using backoffice::common::testing::DemoDatabase;
using platform::db::Backend;

constexpr const char* kHandheld = "PDA00001";

// How a site's editor saved its files.
enum class Saved {
  kGbk,             // Windows: GBK, CR LF
  kUtf8,            // nano, vi: UTF-8, LF
  kUtf8WithBom,     // UTF-8 after its mark, CR LF
  kUtf16,           // "Unicode": UTF-16LE after its mark, CR LF
  kGbkUtf8Comment,  // GBK, CR LF, its comment then typed anew in nano
  kUtf8BomGbk,      // the UTF-8 mark before GBK, CR LF
  kUtf16NoBom,      // UTF-16LE without its mark, CR LF
};

// One way a site wrote its files: their encoding, and this computer's name
// in handSet.ini beside the name of counter 1 in the database.
struct SiteFiles {
  const char* name;
  Saved saved;
  const char* computer_in_file;
  const char* computer_in_database;
  bool comment = true;  // handSet.ini begins with a Chinese comment
  // ComputerName then written into handSet.ini by a program (IniFile).
  bool written = false;
  // Its line reads both ways (GBK and UTF-8): the run log says how it was
  // read.
  bool two_way = false;
};

const SiteFiles kSites[] = {
    {"Gbk", Saved::kGbk, "收银一", "收银一"},
    {"Utf8", Saved::kUtf8, "收银一", "收银一"},
    {"Utf8WithBom", Saved::kUtf8WithBom, "收银一", "收银一"},
    {"Utf16", Saved::kUtf16, "收银一", "收银一"},
    {"NameInAnotherCase", Saved::kGbk, "VM", "vm"},
    // GBK 楼 is UTF-8 ¥: the line beside one typed in UTF-8 reads both ways.
    {"GbkLouBesideAUtf8Line", Saved::kGbkUtf8Comment, "2楼", "2楼", true, false,
     true},
    {"Utf8CafeAlone", Saved::kUtf8, "Café", "Café", false, false, true},
    {"GbkThatIsWellFormedUtf8", Saved::kGbk, "锟斤拷", "锟斤拷", false},
    {"Utf8MarkBeforeGbk", Saved::kUtf8BomGbk, "收银一", "收银一"},
    {"Utf16WithoutMark", Saved::kUtf16NoBom, "收银一", "收银一"},
    // ¥ (no GBK form; its UTF-8 bytes alone read as GBK 楼) written by a
    // program into an ASCII, a GBK and a mixed file: the file takes the
    // UTF-8 mark, and the line still reads both ways.
    {"YenWrittenIntoAscii", Saved::kGbk, "POS", "¥1", false, true, true},
    {"YenWrittenIntoGbk", Saved::kGbk, "POS", "¥1", true, true, true},
    {"YenWrittenIntoMixed", Saved::kGbkUtf8Comment, "POS", "¥1", true, true,
     true},
};

void PrintTo(const SiteFiles& site, std::ostream* out) { *out << site.name; }

class SettingsEncodingRoadTest
    : public testing::TestWithParam<std::tuple<Backend, SiteFiles>> {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    db_ = DemoDatabase::Make(std::get<0>(GetParam()));
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    // The pre-bill and the receipt printed.
    platform::db::Connection conn = db_->Open();
    conn.Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID IN "
        "('SWx04', 'SWx06')");
    conn.Execute(
        "UPDATE H_S_CounterComputer SET Computer_Name = ? WHERE Computer_ID = "
        "1",
        {std::string(site().computer_in_database)});

    AddSuite(app_, db_->connection_string());
    hand_set_ini_ = std::string(site().comment ? "; 本机: 收银台\n" : "") +
                    "[HandSetInfo]\nStartWait=0\nAutoUpdateDishs=1\n"
                    "ComputerName=" +
                    std::string(site().computer_in_file) +
                    "\nConnString=" + db_->connection_string() +
                    "\nPsd=secret-1\n[Printers]\n*=folder:prints\n";
    Write("SystemSet/handSet.ini", hand_set_ini_);
    if (site().written) {
      platform::files::IniFile(app_.path() / "SystemSet" / "handSet.ini")
          .WriteString("HandSetInfo", "ComputerName",
                       site().computer_in_database);
    }
    Write("SystemSet/LocalSysInfo.ini",
          "[HuiZong]\nTitle=老王餐厅预结单\n[djcd]\nTitle=老王餐厅存档单\n");
    Write("zqkvr.ini", "[KESTRIM]\nShopName=老王餐厅\n");
    Write("txt/菜品表扩展.txt",
          "[02101]\nEng=Kung Pao Chicken\nmemo=花生米 微辣\n");
    tools::WriteHandheldRegistry(app_.path(), {{1, kHandheld, "1"}});

    backend_ = StartBackend(app_, port_);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
    Accepted(tools::LoginRequest(Envelope(), "0001", "1234", kHandheld));
  }

  void TearDown() override {
    if (backend_) {
      EXPECT_EQ(backend_->Stop(), 0);
    }
    ReportSuite(app_, backend_.get(), HasFailure());
  }

  static const SiteFiles& site() { return std::get<1>(GetParam()); }

  // The file's bytes for `text` (UTF-8, LF line ends) as the site's editor
  // saved it.
  static std::string FileBytes(const std::string& text) {
    const Saved saved = site().saved;
    std::string lines;
    for (const char c : text) {
      if (c == '\n' && saved != Saved::kUtf8) lines += '\r';
      lines += c;
    }
    switch (saved) {
      case Saved::kGbk:
        return platform::text::ToGbk(lines).bytes();
      case Saved::kUtf8:
        return lines;
      case Saved::kUtf8WithBom:
        return "\xEF\xBB\xBF" + lines;
      case Saved::kUtf16:
        return "\xFF\xFE" + platform::text::Utf8ToUtf16Le(lines);
      case Saved::kGbkUtf8Comment: {
        // A first line that is a comment goes in UTF-8 with LF.
        const std::size_t end = lines.find("\r\n");
        if (!lines.starts_with(";") || end == std::string::npos) {
          return platform::text::ToGbk(lines).bytes();
        }
        return lines.substr(0, end) + "\n" +
               platform::text::ToGbk(lines.substr(end + 2)).bytes();
      }
      case Saved::kUtf8BomGbk:
        return "\xEF\xBB\xBF" + platform::text::ToGbk(lines).bytes();
      case Saved::kUtf16NoBom:
        return platform::text::Utf8ToUtf16Le(lines);
    }
    return lines;
  }

  void Write(std::string_view relative, const std::string& text) const {
    app_.WriteFile(relative, FileBytes(text));
  }

  tools::RequestEnvelope Envelope() { return {kHandheld, ++seq_}; }

  // The reply to `request`, which must be served.
  std::string Accepted(const std::string& request) {
    const std::string reply = ExchangeOnce(port_, request).value_or("");
    EXPECT_FALSE(reply.empty() || tools::JudgeReply(reply).refused)
        << tools::RequestCaption(request) << ": " << reply;
    return reply;
  }

  // The print jobs that hold `utf8` (printed in GBK).
  std::size_t JobsWith(const std::string& utf8) const {
    const std::string gbk = platform::text::ToGbk(utf8).bytes();
    std::size_t count = 0;
    for (const std::string& job :
         backoffice::common::testing::FolderJobs(app_.path() / "prints")) {
      if (job.find(gbk) != std::string::npos) ++count;
    }
    return count;
  }

  SuiteAppDir app_;
  std::unique_ptr<DemoDatabase> db_;
  std::string hand_set_ini_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
  int seq_ = 0;
};

TEST_P(SettingsEncodingRoadTest, ServesTheSiteAsItsFilesSay) {
  if (HasFailure()) return;
  // The gateway's settings and the dish extension, as the handheld gets them.
  {
    pugi::xml_document config;
    ASSERT_TRUE(config.load_string(
        Accepted(tools::QueryRequest(Envelope(), "caipu")).c_str()));
    EXPECT_STREQ(config.child("vorlink").child("data").child_value("ShopName"),
                 "老王餐厅");
    pugi::xml_document menu;
    ASSERT_TRUE(menu.load_string(
        Accepted(tools::QueryRequest(Envelope(), "caip")).c_str()));
    const pugi::xml_node dish =
        menu.child("vorlink").child("data").find_child_by_attribute("row", "f1",
                                                                    "02101");
    EXPECT_STREQ(dish.attribute("f16").value(), "Kung Pao Chicken");
    EXPECT_STREQ(dish.attribute("f17").value(), "花生米 微辣");
  }

  // Totalled by the summary library and settled by the checkout library for
  // the counter that handSet.ini names; the pre-bill and the receipt titled
  // as LocalSysInfo.ini says.
  Accepted(tools::OpenDeskRequest(Envelope(), "A001", "2", "0001"));
  Accepted(tools::AddDishRequest(Envelope(), "A001", "0001",
                                 {Row("2", "02101", "1", "份")}));
  pugi::xml_document detail;
  ASSERT_TRUE(detail.load_string(
      Accepted(tools::DeskDetailRequest(Envelope(), "A001", true)).c_str()));
  EXPECT_EQ(platform::money::ParseMoney(detail.child("vorlink")
                                            .child("data")
                                            .child("desk")
                                            .attribute("pay")
                                            .value()),
            platform::money::Money::FromYuan(38));
  const std::string printed =
      ExchangeOnce(port_, tools::PrintBillRequest(Envelope(), "A001", "0001"))
          .value_or("");
  EXPECT_EQ(tools::JudgeReply(printed).describe, "打结账单成功！") << printed;
  const std::string paid = Accepted(tools::PayBillRequest(
      Envelope(), "A001", "0001", "38", "12", {{"Cash", "38"}}));
  EXPECT_EQ(tools::DecodeBase64Gbk(tools::ReplyValue(paid, "msg")),
            "结账完成！")
      << paid;
  const auto bill = db_->Open().QueryFirst(
      "SELECT CurrentStatus FROM H_C_BillInfo WHERE Table_ID = 'A001'");
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(JobsWith("老王餐厅预结单"), 1u);
  EXPECT_EQ(JobsWith("老王餐厅存档单"), 1u);

  // The back-end stored the password protected at its start: the file kept
  // its encoding, its mark and its line ends, and every other line as it
  // was.
  const std::string written =
      app_.ReadFile("SystemSet/handSet.ini").value_or("");
  const platform::files::IniFile stored(app_.path() / "SystemSet" /
                                        "handSet.ini");
  const std::string protected_psd =
      "Psd=" + stored.ReadString("HandSetInfo", "Psd", "");
  EXPECT_NE(protected_psd, "Psd=secret-1");
  EXPECT_EQ(
      stored.ReadString("HandSetInfo", "ComputerName", ""),
      site().written ? site().computer_in_database : site().computer_in_file);
  if (!site().written) {
    std::string expected = hand_set_ini_;
    expected.replace(expected.find("Psd=secret-1"), 12, protected_psd);
    EXPECT_EQ(written, FileBytes(expected));
  }
  // Where the counter's line reads both ways, the run log says how it was
  // read, once.
  const std::string logs = app_.LogsText(false);  // GBK
  const std::string two_way =
      platform::text::ToGbk(
          "读作 \"ComputerName=" +
          std::string(site().written ? "<U+00A5>1" : site().computer_in_file) +
          "\" (按 ")
          .bytes();
  if (site().two_way) {
    EXPECT_NE(logs.find(two_way), std::string::npos);
    EXPECT_EQ(logs.find(two_way), logs.rfind(two_way));
  } else {
    EXPECT_EQ(logs.find(platform::text::ToGbk("都可读").bytes()),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SettingsEncodingRoadTest,
    testing::Combine(testing::Values(Backend::kSqlite, Backend::kPostgresql),
                     testing::ValuesIn(kSites)),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(
                 std::get<0>(info.param))) +
             std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace e2e
