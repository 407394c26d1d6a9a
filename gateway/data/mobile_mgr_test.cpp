#include "gateway/data/mobile_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/text/utf16.h"

namespace gateway::data {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

class TMobileMgrTest : public testing::Test {
 protected:
  fs::path ListFile() const { return app_.path() / "zqlist0.dat"; }
  fs::path JournalFile() const { return app_.path() / "zqlist0.dat.journal"; }

  // Writes the registry file as the gateway stores it: UTF-16LE, no mark.
  void WriteList(const std::string& xml, const std::string& prefix = "") {
    std::ofstream(ListFile(), std::ios::binary)
        << prefix << platform::text::Utf8ToUtf16Le(xml);
  }
  std::string RawList() const {
    std::ifstream in(ListFile(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The list's text, without the name of the journal it folded last (a
  // random name).
  std::string ListXml() const {
    std::string xml = platform::text::Utf16LeToUtf8(RawList());
    const std::size_t at = xml.find(" FoldedJournal=\"");
    if (at != std::string::npos) {
      xml.erase(at, xml.find('"', at + 16) + 1 - at);
    }
    return xml;
  }

  // A registry with one device "U1" expecting order number `expected`.
  void OneDevice(int expected, const std::string& missing = "") {
    WriteList(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
        "<row id=\"1\" uid=\"U1\" prouid=\"\" name=\"001\" DishCount=\"" +
        std::to_string(expected) + "\" Date=\"202612\">" + missing +
        "</row></data></vorlink>");
    mgr_.LoadFromFile();
    ASSERT_EQ(mgr_.Locate("U1"), 0);
  }

  // A registry with devices "A" and "B", each expecting order number 1.
  void TwoDevices() {
    WriteList(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
        "<row id=\"1\" uid=\"A\" prouid=\"\" name=\"001\" DishCount=\"1\" "
        "Date=\"202612\"/>"
        "<row id=\"2\" uid=\"B\" prouid=\"\" name=\"002\" DishCount=\"1\" "
        "Date=\"202612\"/></data></vorlink>");
    mgr_.LoadFromFile();
  }
  // An order of `uid` as a request records it.
  void Order(const char* uid, const char* number) {
    ASSERT_GE(mgr_.Locate(uid), 0);
    ASSERT_TRUE(mgr_.CheckOrderNumber(number));
    mgr_.SaveCurrent();
  }
  // What the reply to a request of `uid` waits for.
  TMobileMgr::JournalSync SyncOf(const char* uid) {
    mgr_.Locate(uid);
    return mgr_.TakeJournalSync();
  }

  TempAppDir app_;
  FixedClock clock_{2026, 12, 5};
  TMobileMgr mgr_{"", clock_};
};

TEST_F(TMobileMgrTest, OrderNumbersRecordGapsAndRefuseRepeats) {
  OneDevice(5);
  struct Step {
    const char* number;
    bool accepted;
    int expected_after;
    const char* missing_after;
  };
  const Step steps[] = {
      {"5", true, 6, ""},      {"6", true, 7, ""},
      {"9", true, 10, "7,8,"},  // 7 and 8 may still arrive
      {"8", true, 10, "7,"},    // a late number leaves the list
      {"8", false, 10, "7,"},   // a second 8 was already received
      {"3", false, 10, "7,"},  {"x", false, 10, "7,"},  // not a number: 0
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.number);
    EXPECT_EQ(mgr_.CheckOrderNumber(s.number), s.accepted);
    EXPECT_EQ(mgr_.Items(0).DishCount, s.expected_after);
    EXPECT_EQ(mgr_.Items(0).Missing, s.missing_after);
  }
}

TEST_F(TMobileMgrTest, MissingEntriesMatchWhole) {
  OneDevice(30, "21,");
  EXPECT_FALSE(mgr_.CheckOrderNumber("1"));  // "1" is part of "21" only
  EXPECT_EQ(mgr_.Items(0).Missing, "21,");
  EXPECT_TRUE(mgr_.CheckOrderNumber("21"));
  EXPECT_EQ(mgr_.Items(0).Missing, "");
}

TEST_F(TMobileMgrTest, GapsOfMoreThan255AreNotRecorded) {
  OneDevice(1);
  EXPECT_TRUE(mgr_.CheckOrderNumber("257"));  // gap 256
  EXPECT_EQ(mgr_.Items(0).Missing, "");
  EXPECT_TRUE(mgr_.CheckOrderNumber("513"));  // gap 255
  std::string want;
  for (int n = 258; n <= 512; ++n) want += std::to_string(n) + ",";
  EXPECT_EQ(mgr_.Items(0).Missing, want);
  EXPECT_EQ(mgr_.Items(0).DishCount, 514);
}

TEST_F(TMobileMgrTest, LargestOrderNumberDoesNotOverflow) {
  OneDevice(2147483647);
  EXPECT_TRUE(mgr_.CheckOrderNumber("2147483647"));
  EXPECT_EQ(mgr_.Items(0).DishCount, std::numeric_limits<std::int32_t>::max());
  EXPECT_FALSE(mgr_.CheckOrderNumber("99999999999"));  // not a 32-bit number: 0
}

TEST_F(TMobileMgrTest, OperationsOnTheCurrentDeviceNeedOne) {
  EXPECT_THROW(mgr_.CheckOrderNumber("1"), std::logic_error);
  EXPECT_THROW(mgr_.GetOpenUid(), std::logic_error);
  EXPECT_THROW(mgr_.SetOpenUid("o"), std::logic_error);
  OneDevice(1);
  mgr_.SetOpenUid("open-1");
  EXPECT_EQ(mgr_.GetOpenUid(), "open-1");
}

TEST_F(TMobileMgrTest, NameFieldsAreCutAtCommas) {
  WriteList(
      "<vorlink><data>"
      "<row id=\"1\" uid=\"A\" name=\"12,0101,003,pw,堂食,extra\" "
      "DishCount=\"1\" Date=\"202612\"/>"
      "<row id=\"2\" uid=\"B\" name=\"13\" DishCount=\"1\" Date=\"202612\"/>"
      "<row id=\"3\" uid=\"C\" name=\"14,05\" DishCount=\"1\" Date=\"202612\"/>"
      "</data></vorlink>");
  mgr_.LoadFromFile();
  EXPECT_EQ(mgr_.GetDevName("A"), "12");
  EXPECT_EQ(mgr_.GetDevDesk("A"), "0101");
  EXPECT_EQ(mgr_.GetDevLogin("A"), "003");
  EXPECT_EQ(mgr_.GetDevPassword("A"), "pw");
  EXPECT_EQ(mgr_.GetDevMenu("A"), "堂食,extra");  // all after the fourth comma
  EXPECT_EQ(mgr_.GetDevName("B"), "13");
  EXPECT_EQ(mgr_.GetDevDesk("B"), "");
  EXPECT_EQ(mgr_.GetDevMenu("B"), "");
  EXPECT_EQ(mgr_.GetDevDesk("C"), "05");
  EXPECT_EQ(mgr_.GetDevLogin("C"), "");
  // An empty uid keeps the current device (C); an unknown one clears it.
  EXPECT_EQ(mgr_.GetDevName(""), "14");
  EXPECT_EQ(mgr_.GetDevName("nobody"), "");
  EXPECT_EQ(mgr_.CurIndex(), -1);
  EXPECT_EQ(mgr_.GetDevName(""), "");
  EXPECT_EQ(mgr_.NextDishCount("nobody"), "0");
  EXPECT_EQ(mgr_.GetPendingReply("nobody"), "");
}

TEST_F(TMobileMgrTest, LoadDropsBadRowsAndKeepsThoseBeyondTheCap) {
  WriteList(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
      "<row id=\"1\" uid=\"A\" name=\"01\" DishCount=\"4\" "
      "Date=\"202612\">3,</row>"
      "<other/>"
      "<row id=\"-1\" uid=\"C\" name=\"03\" DishCount=\"1\" Date=\"202612\"/>"
      "<row id=\"4\" uid=\"D\" name=\"\" DishCount=\"1\" Date=\"202612\"/>"
      "<row id=\"5\" uid=\"E\" prouid=\"OLD\" name=\"05\" DishCount=\"x\" "
      "Date=\"202612\"/>"
      "<row id=\"6\" uid=\"F\" name=\"06\" DishCount=\"1\" Date=\"202612\"/>"
      "<row id=\"7\" uid=\"G\" name=\"07\" DishCount=\"1\" Date=\"202612\"/>"
      "</data></vorlink>");
  mgr_.SetMaxCount(3);
  mgr_.LoadFromFile();
  ASSERT_EQ(mgr_.Count(), 4);
  EXPECT_EQ(mgr_.Items(0).Uid, "A");
  EXPECT_EQ(mgr_.Items(0).Missing, "3,");
  EXPECT_EQ(mgr_.Items(0).DishCount, 4);
  EXPECT_EQ(mgr_.Items(1).Uid, "E");
  EXPECT_EQ(mgr_.Items(1).DishCount, 1);  // a count that is no number
  EXPECT_EQ(mgr_.Items(2).Uid, "F");
  EXPECT_EQ(mgr_.IndexOfUid("OLD"), 1);  // found by its previous identifier
  EXPECT_EQ(mgr_.IndexOfId(6), 2);
  EXPECT_EQ(mgr_.IndexOfName("05"), 1);
  // The device beyond the cap stays registered, but is not served.
  EXPECT_EQ(mgr_.Items(3).Uid, "G");
  EXPECT_TRUE(mgr_.IsRegistered("F"));
  EXPECT_FALSE(mgr_.IsRegistered("G"));
  EXPECT_TRUE(mgr_.IsBeyondCap("G"));
  EXPECT_FALSE(mgr_.IsBeyondCap("F"));
  EXPECT_FALSE(mgr_.IsBeyondCap("nobody"));
  EXPECT_NE(mgr_.BeyondCapNotice().find("MaxDevices=3"), std::string::npos);
  // Saved (as at a new month) and read with the cap raised, it serves again.
  mgr_.SaveAll();
  TMobileMgr again("", clock_);
  again.LoadFromFile();
  EXPECT_EQ(again.Count(), 4);
  EXPECT_TRUE(again.IsRegistered("G"));
  EXPECT_EQ(again.BeyondCapNotice(), "");
  for (const fs::path& file : {ListFile(), app_.path() / "zqlist0.dat.bak"}) {
    EXPECT_NE(platform::text::Utf16LeToUtf8(platform::files::ReadFile(file))
                  .find("uid=\"G\""),
              std::string::npos)
        << file;
  }
}

TEST_F(TMobileMgrTest, DevicesOfOneHandSetAreAllKeptAndTheLaterOnesNamed) {
  const auto row = [](int id, const char* uid, const char* name) {
    return "<row id=\"" + std::to_string(id) + "\" uid=\"" + uid +
           "\" name=\"" + name + "\" DishCount=\"1\" Date=\"202612\"/>";
  };
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>" +
      row(1, "P1", "003") + row(2, "P2", "3,A1,1001,,全部") +
      row(3, "P3", "03") + row(4, "P4", "abc") + row(5, "P5", "abc") +
      row(6, "P6", "ABC") + row(7, "P7", "4");
  WriteList(head + "</data></vorlink>");
  std::vector<std::string> told;
  mgr_.SetProblemLog(
      [&told](const std::string& line) { told.push_back(line); });
  mgr_.LoadFromFile();
  ASSERT_EQ(mgr_.Count(), 7);
  const int earlier[] = {-1, 0, 0, -1, 3, -1, -1};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(mgr_.EarlierOfSameHandSet(i), earlier[i]) << i;
  const std::vector<std::string> notices = mgr_.SameHandSetNotices();
  ASSERT_EQ(notices.size(), 3u);
  for (const auto& [line, words] :
       {std::pair{0, "handhelds P1 and P2 are both back-end handset 3"},
        std::pair{1, "handhelds P1 and P3 are both back-end handset 3"},
        std::pair{2, "handhelds P4 and P5 are both back-end handset abc"}}) {
    EXPECT_NE(notices[static_cast<std::size_t>(line)].find(words),
              std::string::npos)
        << notices[static_cast<std::size_t>(line)];
  }
  EXPECT_EQ(told, notices);  // as a load finds them anew

  // A save keeps them all; a load again tells only a pair found anew.
  mgr_.SaveAll();
  for (const char* uid : {"P1", "P2", "P3", "P4", "P5", "P6", "P7"})
    EXPECT_NE(ListXml().find("uid=\"" + std::string(uid) + "\""),
              std::string::npos)
        << uid;
  told.clear();
  mgr_.LoadFromFile();
  EXPECT_TRUE(told.empty());
  WriteList(head + row(8, "P8", "0004") + "</data></vorlink>");
  mgr_.LoadFromFile();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("P7 and P8 are both back-end handset 4"),
            std::string::npos);
}

TEST_F(TMobileMgrTest, DevicesPausedForAnEarlierOnesHandSetTakeNoPlace) {
  const auto row = [](int id, const char* uid, const char* name) {
    return "<row id=\"" + std::to_string(id) + "\" uid=\"" + uid +
           "\" name=\"" + name + "\" DishCount=\"1\" Date=\"202612\"/>";
  };
  // P2 and P3 are handset 1 again: paused, so P4 and P5 are the second and
  // third place of three.
  WriteList("<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>" +
            row(1, "P1", "001") + row(2, "P2", "1") + row(3, "P3", "01") +
            row(4, "P4", "002") + row(5, "P5", "003") + row(6, "P6", "004") +
            "</data></vorlink>");
  mgr_.SetMaxCount(3);
  mgr_.LoadFromFile();
  for (const char* uid : {"P1", "P2", "P3", "P4", "P5"}) {
    EXPECT_TRUE(mgr_.IsRegistered(uid)) << uid;
    EXPECT_FALSE(mgr_.IsBeyondCap(uid)) << uid;
  }
  EXPECT_FALSE(mgr_.IsRegistered("P6"));
  EXPECT_TRUE(mgr_.IsBeyondCap("P6"));
  EXPECT_EQ(mgr_.PlaceOf(mgr_.Count()), 4);
  EXPECT_NE(mgr_.BeyondCapNotice().find("4 registered handhelds, "
                                        "MaxDevices=3: the last 1"),
            std::string::npos)
      << mgr_.BeyondCapNotice();
}

TEST_F(TMobileMgrTest, FileIsUtf16WithGbkDeclarationAndRowsInOrder) {
  mgr_.AddDevice("U1", "P1", "7");
  mgr_.Items(0).Name = "7,0101,003,secret-pw,全部";
  mgr_.SaveAll();
  const std::string raw = RawList();
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw.substr(0, 2), std::string("<\0", 2));  // no byte-order mark
  EXPECT_EQ(raw.size() % 2, 0u);
  const std::string xml = ListXml();
  EXPECT_EQ(
      xml.find(
          "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
          "<row id=\"7\" uid=\"U1\" prouid=\"P1\" name=\"7,0101,003,ENC1:"),
      0u)
      << xml;
  EXPECT_NE(xml.find(",全部\" DishCount=\"1\" Date=\"202612\"/>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("secret-pw"), std::string::npos);  // never in the clear
  TMobileMgr again("", clock_);
  again.LoadFromFile();
  EXPECT_EQ(again.GetDevPassword("U1"), "secret-pw");
  EXPECT_EQ(again.GetDevMenu("U1"), "全部");
}

TEST_F(TMobileMgrTest, ClearPasswordOfAnOlderFileIsWrittenBackProtected) {
  WriteList(
      "<vorlink><data>"
      "<row id=\"1\" uid=\"A\" name=\"01,,,1234,全部\" DishCount=\"3\" "
      "Date=\"202612\"/>"
      "<row id=\"2\" uid=\"B\" name=\"01,,,5678,全部\" DishCount=\"3\" "
      "Date=\"202612\"/>"
      "</data></vorlink>");
  mgr_.LoadFromFile();
  EXPECT_EQ(mgr_.GetDevPassword("A"), "1234");
  const std::string xml = ListXml();
  EXPECT_EQ(xml.find("1234"), std::string::npos) << xml;
  // The dropped duplicate row stays in the file, protected as well.
  EXPECT_EQ(xml.find("5678"), std::string::npos) << xml;
  EXPECT_NE(xml.find("uid=\"B\""), std::string::npos);
  // An unchanged password is written back as it was read.
  const auto name_of_a = [](const std::string& xml) {
    const std::size_t at = xml.find("name=");
    return xml.substr(at, xml.find('"', at + 6) - at);
  };
  const std::string before = name_of_a(ListXml());
  mgr_.SaveAll();
  EXPECT_EQ(name_of_a(ListXml()), before);
}

TEST_F(TMobileMgrTest, PasswordThatDoesNotOpenIsKept) {
  const std::string damaged = "ENC1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  WriteList("<vorlink><data><row id=\"1\" uid=\"A\" name=\"01,,," + damaged +
            ",全部\" DishCount=\"3\" Date=\"202612\"/></data></vorlink>");
  mgr_.LoadFromFile();
  EXPECT_EQ(mgr_.GetDevPassword("A"), "");
  mgr_.SaveAll();
  EXPECT_NE(ListXml().find(damaged), std::string::npos);
}

TEST_F(TMobileMgrTest, SaveCurrentUpdatesOnlyTheCountersOfItsRow) {
  WriteList(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
      "<row id=\"1\" uid=\"A\" prouid=\"\" name=\"01\" DishCount=\"3\" "
      "Date=\"202612\"/>"
      "<row id=\"2\" uid=\"B\" prouid=\"\" name=\"01\" DishCount=\"9\" "
      "Date=\"202611\">x</row>"
      "</data></vorlink>");
  mgr_.LoadFromFile();
  mgr_.Locate("A");
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  mgr_.SaveCurrent();
  // The next load folds the order's journal record into the list.
  TMobileMgr reloaded{"", clock_};
  reloaded.LoadFromFile();
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_EQ(ListXml(),
            "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
            "<row id=\"1\" uid=\"A\" prouid=\"\" name=\"01\" DishCount=\"6\" "
            "Date=\"202612\">3,4,</row>"
            "<row id=\"2\" uid=\"B\" prouid=\"\" name=\"01\" DishCount=\"9\" "
            "Date=\"202611\">x</row></data></vorlink>");
}

TEST_F(TMobileMgrTest, AnOrderIsJournaledWithoutRewritingTheList) {
  OneDevice(3);
  const std::string before = RawList();
  ASSERT_TRUE(mgr_.CheckOrderNumber("3"));
  mgr_.SaveCurrent();
  ASSERT_TRUE(mgr_.CheckOrderNumber("6"));
  mgr_.SaveCurrent();
  EXPECT_EQ(RawList(), before);
  ASSERT_TRUE(fs::exists(JournalFile()));

  // The journal is of full size from the start; its records end at the
  // first zero byte. A crash cut the last record short: the whole records
  // stand.
  EXPECT_EQ(fs::file_size(JournalFile()), 256u << 10);
  {
    std::fstream journal(JournalFile(),
                         std::ios::binary | std::ios::in | std::ios::out);
    const std::string bytes{std::istreambuf_iterator<char>(journal), {}};
    journal.seekp(static_cast<std::streamoff>(bytes.find('\0')));
    journal << "U1\t99";
  }
  TMobileMgr reloaded{"", clock_};
  reloaded.LoadFromFile();
  ASSERT_EQ(reloaded.Locate("U1"), 0);
  EXPECT_EQ(reloaded.Items(0).DishCount, 7);
  EXPECT_EQ(reloaded.Items(0).Missing, "4,5,");
  EXPECT_FALSE(reloaded.CheckOrderNumber("6"));  // used before the restart
  EXPECT_TRUE(reloaded.CheckOrderNumber("5"));
  // Folded into the list at the load.
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_NE(ListXml().find("DishCount=\"7\""), std::string::npos);

  // The journal the first registry kept open was folded away: its next order
  // starts a new journal at the name.
  ASSERT_TRUE(mgr_.CheckOrderNumber("8"));
  mgr_.SaveCurrent();
  ASSERT_TRUE(fs::exists(JournalFile()));
  TMobileMgr again{"", clock_};
  again.LoadFromFile();
  ASSERT_EQ(again.Locate("U1"), 0);
  EXPECT_EQ(again.Items(0).DishCount, 9);
}

TEST_F(TMobileMgrTest, AJournalThatOnlyAppendedGoesOnAfterItsLastRecord) {
  OneDevice(3);
  // As an earlier version left it: records only, no zeros after them.
  std::ofstream(JournalFile(), std::ios::binary) << "U1\t5\t202612\t3,4,\n";
  ASSERT_TRUE(mgr_.CheckOrderNumber("6"));
  mgr_.SaveCurrent();
  std::ifstream in(JournalFile(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(bytes.size(), 256u << 10);
  EXPECT_EQ(bytes.substr(0, bytes.find('\0')),
            "U1\t5\t202612\t3,4,\nU1\t7\t202612\t3,4,5,\n");
  TMobileMgr reloaded{"", clock_};
  reloaded.LoadFromFile();
  ASSERT_EQ(reloaded.Locate("U1"), 0);
  EXPECT_EQ(reloaded.Items(0).DishCount, 7);
  EXPECT_EQ(reloaded.Items(0).Missing, "3,4,5,");
}

// The journal's records, up to the zeros of its unused part, after the line
// that names it.
std::string JournalRecords(const fs::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::string records = bytes.substr(0, bytes.find('\0'));
  if (records.starts_with("journal\t")) {
    records.erase(0, records.find('\n') + 1);
  }
  return records;
}

// A crash after the list was written whole, before its journal was removed:
// the journal, which the list holds, is not applied again at the next start
// (its retire mark would retire what the list holds that was given after it,
// and a re-send of that would be booked again). The file it left starts anew
// at the next order, which is kept.
TEST_F(TMobileMgrTest, AJournalTheListHoldsIsNotAppliedAgain) {
  OneDevice(5);
  mgr_.NoteRequestNumber("40", true);
  ASSERT_EQ(mgr_.GatewayNumber("5fa0c2", "41").number, 1);
  mgr_.SaveCurrent();
  mgr_.NoteRequestNumber("1", true);  // started again: G1 is retired
  // Given after the retire and written with the whole list only.
  ASSERT_EQ(mgr_.GatewayNumber("77aa01", "2").number, 2);
  const std::string journal = JournalRecords(JournalFile());
  ASSERT_NE(journal.find("!,"), std::string::npos);
  std::string left;
  {
    std::ifstream in(JournalFile(), std::ios::binary);
    left.assign(std::istreambuf_iterator<char>(in), {});
  }
  mgr_.SaveAll();
  ASSERT_FALSE(fs::exists(JournalFile()));
  std::ofstream(JournalFile(), std::ios::binary) << left;

  TMobileMgr reloaded{"", clock_};
  reloaded.LoadFromFile();
  ASSERT_EQ(reloaded.Locate("U1"), 0);
  EXPECT_EQ(reloaded.GatewayNumber("99bb03", "3").number, 3);  // a new one
  const TMobileMgr::KeyDay resent = reloaded.GatewayNumber("77aa01", "2");
  EXPECT_EQ(resent.number, 2);
  EXPECT_EQ(resent.day, 5);
  reloaded.SaveCurrent();
  ASSERT_TRUE(reloaded.CheckOrderNumber("5"));
  reloaded.SaveCurrent();
  EXPECT_EQ(JournalRecords(JournalFile()).find("!,"), std::string::npos);

  TMobileMgr again{"", clock_};
  again.LoadFromFile();
  ASSERT_EQ(again.Locate("U1"), 0);
  EXPECT_EQ(again.Items(0).DishCount, 6);
  EXPECT_EQ(again.GatewayNumber("77aa01", "2").number, 2);
  EXPECT_EQ(again.GatewayNumber("99bb03", "3").number, 3);
}

// A request records its order numbers as it goes to the back-end; the save
// after the answer finds them recorded and touches no file.
TEST_F(TMobileMgrTest, NumbersOnDiskAreNotRecordedAgain) {
  OneDevice(3);
  mgr_.SaveCurrent();  // as the list file holds them
  EXPECT_FALSE(fs::exists(JournalFile()));
  ASSERT_TRUE(mgr_.CheckOrderNumber("3"));
  mgr_.SaveCurrent();
  mgr_.SaveCurrent();
  EXPECT_EQ(JournalRecords(JournalFile()), "U1\t4\t202612\t\n");
  ASSERT_TRUE(mgr_.CheckOrderNumber("6"));
  mgr_.SaveCurrent();
  EXPECT_EQ(JournalRecords(JournalFile()),
            "U1\t4\t202612\t\nU1\t7\t202612\t4,5,\n");
  // A full write holds them: the list file, no journal.
  mgr_.SaveAll();
  mgr_.SaveCurrent();
  EXPECT_FALSE(fs::exists(JournalFile()));
  TMobileMgr reloaded{"", clock_};
  reloaded.LoadFromFile();
  ASSERT_EQ(reloaded.Locate("U1"), 0);
  reloaded.SaveCurrent();
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_EQ(reloaded.Items(0).DishCount, 7);
}

// A reply waits for the sync of its own device's record, and of no record
// written after it.
TEST_F(TMobileMgrTest, ASyncServesEveryRecordWrittenBeforeIt) {
  TwoDevices();
  int syncs = 0;
  mgr_.SetJournalSyncCall([&syncs](int fd) {
    ++syncs;
    return ::fdatasync(fd);
  });
  const auto order = [this](const char* uid, const char* number) {
    mgr_.Locate(uid);
    ASSERT_TRUE(mgr_.CheckOrderNumber(number));
    mgr_.SaveCurrent();
  };
  const auto sync_of = [this](const char* uid) {
    mgr_.Locate(uid);
    return mgr_.TakeJournalSync();
  };
  EXPECT_NO_THROW(sync_of("A").Sync());  // nothing recorded: no sync
  EXPECT_EQ(syncs, 0);
  order("A", "1");
  const TMobileMgr::JournalSync a = sync_of("A");
  order("B", "1");
  a.Sync();
  EXPECT_EQ(syncs, 1);
  sync_of("B").Sync();  // taken along
  a.Sync();
  EXPECT_EQ(syncs, 1);
  order("B", "2");
  sync_of("A").Sync();  // B's new record is not A's to wait for
  EXPECT_EQ(syncs, 1);
  sync_of("B").Sync();
  EXPECT_EQ(syncs, 2);
  // The close's sync serves every device's records.
  order("A", "2");
  order("B", "3");
  mgr_.SyncAll();
  EXPECT_EQ(syncs, 3);
  sync_of("A").Sync();
  sync_of("B").Sync();
  mgr_.SyncAll();
  EXPECT_EQ(syncs, 3);
}

TEST_F(TMobileMgrTest, ASyncThatFailsIsAnError) {
  OneDevice(3);
  mgr_.SetJournalSyncCall([](int) {
    errno = EIO;
    return -1;
  });
  ASSERT_TRUE(mgr_.CheckOrderNumber("3"));
  mgr_.SaveCurrent();
  try {
    mgr_.TakeJournalSync().Sync();
    ADD_FAILURE() << "no error";
  } catch (const platform::core::IoError& error) {
    EXPECT_NE(std::string(error.what()).find("zqlist0.dat.journal"),
              std::string::npos)
        << error.what();
  }
}

// A failed fdatasync may leave the pages it could not write marked clean, so
// a second call on the descriptor succeeds with the records still not on
// disk (as the fake's later calls do): the failure stands for every record
// not durable before it, and the next record writes the whole list instead.
TEST_F(TMobileMgrTest, AFailedSyncStandsUntilTheListIsWrittenWhole) {
  TwoDevices();
  int syncs = 0;
  mgr_.SetJournalSyncCall([&syncs](int) {
    if (++syncs > 1) return 0;
    errno = EIO;
    return -1;
  });
  Order("A", "1");
  Order("B", "1");
  const TMobileMgr::JournalSync a = SyncOf("A");
  EXPECT_THROW(a.Sync(), platform::core::IoError);  // while the back-end works
  EXPECT_THROW(a.Sync(), platform::core::IoError);  // the reply's
  EXPECT_THROW(SyncOf("B").Sync(), platform::core::IoError);  // written before
  mgr_.SaveCurrent();  // the reply's save: B's numbers are recorded already
  EXPECT_THROW(SyncOf("B").Sync(), platform::core::IoError);
  EXPECT_THROW(mgr_.SyncAll(), platform::core::IoError);
  EXPECT_EQ(syncs, 1);  // never tried again on the descriptor

  // The next record: the whole list, synced, holds every device's numbers.
  Order("A", "2");
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_NO_THROW(SyncOf("A").Sync());
  EXPECT_NO_THROW(SyncOf("B").Sync());
  EXPECT_NO_THROW(mgr_.SyncAll());
  TMobileMgr reloaded{"", clock_};
  reloaded.LoadForReading();
  ASSERT_EQ(reloaded.Count(), 2);
  EXPECT_EQ(reloaded.Items(reloaded.IndexOfUid("A")).DishCount, 3);
  EXPECT_EQ(reloaded.Items(reloaded.IndexOfUid("B")).DishCount, 2);
  // Later records go to a new journal, which syncs.
  Order("B", "2");
  EXPECT_EQ(JournalRecords(JournalFile()), "B\t3\t202612\t\n");
  SyncOf("B").Sync();
  EXPECT_EQ(syncs, 2);
}

// A load while a request waits for the back-end can read other numbers for
// its device (another registry of the folder recorded an order after it);
// the reply still waits for the record its request wrote.
TEST_F(TMobileMgrTest, AReplyWaitsForItsRecordAfterALoadReadOtherNumbers) {
  OneDevice(3);
  int syncs = 0;
  mgr_.SetJournalSyncCall([&syncs](int fd) {
    ++syncs;
    return ::fdatasync(fd);
  });
  ASSERT_TRUE(mgr_.CheckOrderNumber("3"));
  mgr_.SaveCurrent();
  TMobileMgr other{"", clock_};
  other.LoadForReading();
  ASSERT_EQ(other.Locate("U1"), 0);
  ASSERT_TRUE(other.CheckOrderNumber("4"));
  other.SaveCurrent();
  mgr_.LoadForReading();
  ASSERT_EQ(mgr_.Locate("U1"), 0);
  ASSERT_EQ(mgr_.Items(0).DishCount, 5);
  mgr_.TakeJournalSync().Sync();
  EXPECT_EQ(syncs, 1);
}

TEST_F(TMobileMgrTest, NewMonthRestartsOrderNumbersAndSaves) {
  OneDevice(40, "12,13,");
  EXPECT_EQ(mgr_.NextDishCount("U1"), "40");
  clock_.Set(2027, 1, 2);
  EXPECT_EQ(mgr_.NextDishCount("U1"), "2");
  EXPECT_EQ(mgr_.Items(0).Missing, "");
  EXPECT_EQ(mgr_.Items(0).Date, "202701");
  TMobileMgr again("", clock_);
  again.LoadFromFile();
  EXPECT_EQ(again.Items(0).DishCount, 2);
  EXPECT_EQ(again.Items(0).Date, "202701");
}

TEST_F(TMobileMgrTest, ASendingAgainKeepsTheDayOfItsFirstSending) {
  OneDevice(2341);
  clock_.Set(2026, 12, 17, 23, 59, 27);
  EXPECT_EQ(mgr_.FirstSending(2341).day, 17);
  const TMobileMgr::KeyDay gift = mgr_.GatewayNumber("5fa0c2");
  EXPECT_EQ(gift.day, 17);
  EXPECT_EQ(gift.number, 1);
  mgr_.SaveCurrent();
  // Past midnight, and after the gateway started again: the keys of the
  // first sendings; what is sent now for the first time takes today.
  clock_.Set(2026, 12, 18, 0, 0, 2);
  TMobileMgr again("", clock_);
  again.LoadFromFile();
  ASSERT_EQ(again.Locate("U1"), 0);
  EXPECT_EQ(again.FirstSending(2341).day, 17);
  EXPECT_EQ(again.GatewayNumber("5fa0c2").day, 17);
  EXPECT_EQ(again.GatewayNumber("5fa0c2").number, 1);
  EXPECT_EQ(again.FirstSending(12341).day, 18);
  const TMobileMgr::KeyDay other = again.GatewayNumber("77aa01");
  EXPECT_EQ(other.day, 18);
  EXPECT_EQ(other.number, 2);
  // Two and twenty days on, a re-send still goes with the first's key.
  struct Day {
    int year, month, day;
  };
  for (const Day later : {Day{2026, 12, 19}, Day{2027, 1, 6}}) {
    SCOPED_TRACE(later.day);
    clock_.Set(later.year, later.month, later.day);
    EXPECT_EQ(again.FirstSending(2341).day, 17);
    EXPECT_EQ(again.GatewayNumber("5fa0c2").number, 1);
    EXPECT_EQ(again.GatewayNumber("5fa0c2").day, 17);
  }
}

// However many requests a handheld sent between, a re-send goes with the
// key of its first sending, also after the gateway started again (the
// journal's records, each of its own request's size, read back); a number
// the count used whose first sending is not kept goes with the key of no
// day (the back-end answers it from what it booked), never under today's.
TEST_F(TMobileMgrTest, AReSendAfterManyRequestsKeepsItsKey) {
  OneDevice(5);
  clock_.Set(2026, 12, 17, 12);
  ASSERT_EQ(mgr_.FirstSending(5).day, 17);
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  ASSERT_EQ(mgr_.GatewayNumber("5fa0c2", "3").number, 1);
  mgr_.SaveCurrent();
  std::int64_t number = 6;
  for (const int between : {17, 40}) {
    SCOPED_TRACE(between);
    clock_.Set(2026, 12, 18, 12);
    for (int i = 0; i < between; ++i, ++number) {
      ASSERT_EQ(mgr_.FirstSending(number).day, 18);
      ASSERT_TRUE(mgr_.CheckOrderNumber(std::to_string(number)));
      ASSERT_FALSE(
          mgr_.GatewayNumber("f" + std::to_string(number), "9").refusal);
      mgr_.SaveCurrent();
    }
    // Each record carries what its request added, not the device's
    // sendings.
    std::string records = JournalRecords(JournalFile());
    std::string last = records.substr(0, records.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_LT(last.size(), 80u) << last;
    TMobileMgr again("", clock_);
    again.LoadFromFile();
    ASSERT_EQ(again.Locate("U1"), 0);
    const TMobileMgr::KeyDay order = again.FirstSending(5);
    EXPECT_EQ(order.day, 17);
    EXPECT_FALSE(order.refusal);
    EXPECT_EQ(again.GatewayNumber("5fa0c2", "3").number, 1);
    EXPECT_EQ(again.GatewayNumber("5fa0c2", "3").day, 17);
    EXPECT_EQ(again.FirstSending(number - 1).day, 18);
  }
  // 4 was never sent, yet the count went past it without recording a gap:
  // when it was first sent is not known.
  const TMobileMgr::KeyDay unknown = mgr_.FirstSending(4);
  EXPECT_FALSE(unknown.refusal);
  EXPECT_EQ(unknown.day, 0);
  EXPECT_EQ(unknown.number, 4);
  // Past the identity's days a re-send is refused, not sent as new.
  clock_.Set(2027, 1, 13, 12);
  EXPECT_EQ(mgr_.FirstSending(5).refusal.value_or(""),
            "单号 5 首次发送于 12月17日,已超过 26 天,不能再次发送.");
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "3").refusal.value_or(""),
            "单号 G1 首次发送于 12月17日,已超过 26 天,不能再次发送.");
}

// A running number far above what the device can have sent (a stranger's
// request with its UID) is refused and moves no count.
TEST_F(TMobileMgrTest, ANumberFarAboveTheCountMovesNothing) {
  OneDevice(12);
  EXPECT_EQ(mgr_.FirstSending(9999999).refusal.value_or(""),
            "单号 9999999 远大于本机的下一单号 12,未执行,请重新登录.");
  EXPECT_FALSE(mgr_.CheckOrderNumber("9999999"));
  EXPECT_FALSE(mgr_.CheckOrderNumber("20013"));
  EXPECT_EQ(mgr_.NextDishCount("U1"), "12");
  EXPECT_EQ(mgr_.Items(0).Missing, "");
  // A number ahead within reach is the device's.
  EXPECT_FALSE(mgr_.FirstSending(12341).refusal);
  EXPECT_TRUE(mgr_.CheckOrderNumber("12341"));
  EXPECT_EQ(mgr_.NextDishCount("U1"), "12342");
}

// A request without a running number is known again by what it repeats,
// while the handheld counts its requests on; once it begins again (a login
// with a lower request number: the handheld was started again), the same
// bytes are a request of their own.
TEST_F(TMobileMgrTest, AHandheldThatCountsAnewSendsNothingAgain) {
  OneDevice(5);
  mgr_.NoteRequestNumber("40", true);
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "41").number, 1);
  // A login again, counting on, then the gift sent again.
  mgr_.NoteRequestNumber("42", true);
  mgr_.NoteRequestNumber("41", false);
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "41").number, 1);
  // Started again: the login is number 1, its second request the same bytes
  // as a request of the earlier run.
  mgr_.NoteRequestNumber("1", true);
  // The gateway started again before that request: its registry, as kept.
  mgr_.LoadFromFile();
  ASSERT_EQ(mgr_.Locate("U1"), 0);
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "41").number, 2);
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "41").number, 2);  // and again
}

TEST_F(TMobileMgrTest, ANewMonthContinuesAfterWhatWasSentYesterday) {
  OneDevice(5);
  clock_.Set(2026, 12, 31, 23, 50);
  mgr_.NoteRequestNumber("40", false);
  mgr_.FirstSending(5);
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "41").number, 1);
  mgr_.SaveCurrent();
  // The first login of the month, from a handheld that began counting anew:
  // 5 and G1 went out yesterday, and a re-send of either would still be
  // recognised, so no new request gets their numbers.
  clock_.Set(2027, 1, 1, 0, 10);
  mgr_.NoteRequestNumber("1", true);
  EXPECT_EQ(mgr_.NextDishCount("U1"), "6");
  EXPECT_EQ(mgr_.GatewayNumber("77aa01", "2").number, 2);
  EXPECT_EQ(mgr_.FirstSending(6).day, 1);
  ASSERT_TRUE(mgr_.CheckOrderNumber("6"));
  EXPECT_EQ(mgr_.FirstSending(5).day, 31);  // the re-send keeps its day
}

// A re-send days after its first sending, with the month's first login
// between: the month's new numbers begin above it, and it keeps its key.
TEST_F(TMobileMgrTest, AReSendAfterTheMonthsFirstLoginKeepsItsKey) {
  OneDevice(5);
  clock_.Set(2026, 12, 30, 21);
  ASSERT_EQ(mgr_.FirstSending(5).day, 30);
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  mgr_.SaveCurrent();
  clock_.Set(2027, 1, 2, 10);
  EXPECT_EQ(mgr_.NextDishCount("U1"), "6");
  const TMobileMgr::KeyDay again = mgr_.FirstSending(5);
  EXPECT_FALSE(again.refusal);
  EXPECT_EQ(again.day, 30);
  EXPECT_EQ(mgr_.FirstSending(6).day, 2);
}

// Within the month, the count that a handheld goes on from is not moved
// above what it sent the month before (a rewrite of the list in between):
// its next number is a new request of the month, not taken for an old one.
TEST_F(TMobileMgrTest, AWriteWithinTheMonthLeavesTheMonthsCount) {
  WriteList(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
      "<row id=\"1\" uid=\"U1\" prouid=\"\" name=\"001\" "
      "DishCount=\"2\" Date=\"202701\" Sent=\"5-9@20261230,\"/>"
      "</data></vorlink>");
  clock_.Set(2027, 1, 10, 12);
  mgr_.LoadFromFile();
  mgr_.SaveAll();
  EXPECT_EQ(mgr_.NextDishCount("U1"), "2");
  EXPECT_EQ(mgr_.FirstSending(2).day, 10);
  ASSERT_TRUE(mgr_.CheckOrderNumber("2"));
  EXPECT_EQ(mgr_.FirstSending(5).day, 10);
}

TEST_F(TMobileMgrTest, AHandSetNumberContinuesWhereverItIsGivenAgain) {
  // HH4 has handset number 4 and sent up to 122 (and two requests without
  // a number) this month.
  const auto registered = [this] {
    WriteList(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink><data>"
        "<row id=\"1\" uid=\"HH1\" prouid=\"\" name=\"001\" "
        "DishCount=\"9\" Date=\"202612\"/>"
        "<row id=\"4\" uid=\"HH4\" prouid=\"\" name=\"004\" "
        "DishCount=\"123\" Date=\"202612\" GateCount=\"2\"/>"
        "</data></vorlink>");
  };
  // Each road gives handset number 4 to a device again, in another program
  // (ZQ --remove-handheld, --add-handheld) or the settings form's.
  struct Road {
    const char* what;
    std::function<void(TMobileMgr&)> give;
    const char* device;  // the device that holds number 4 then
  };
  const Road roads[] = {
      {"removed and registered again",
       [](TMobileMgr& registry) {
         registry.Delete(registry.IndexOfUid("HH4"));
         registry.SaveAll();
         registry.AddDevice("HH4", "", "4");
         registry.SaveAll();
       },
       "HH4"},
      {"another device given its number",
       [](TMobileMgr& registry) {
         registry.Delete(registry.IndexOfUid("HH4"));
         registry.SaveAll();
         registry.AddDevice("HH9", "", "4");
         registry.SaveAll();
       },
       "HH9"},
      {"its number moved to a new device in one save",
       [](TMobileMgr& registry) {
         registry.Items(registry.IndexOfUid("HH4")).Name = "007";
         registry.AddDevice("HH9", "", "4");
         registry.SaveAll();
       },
       "HH9"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    registered();
    {
      TMobileMgr other("", clock_);
      const TMobileMgr::FileScope scope(other);
      other.LoadFromFile();
      road.give(other);
    }
    TMobileMgr gateway("", clock_);
    gateway.LoadFromFile();
    EXPECT_EQ(gateway.NextDishCount(road.device), "123");
    EXPECT_EQ(gateway.GatewayNumber("5fa0c2").number, 3);
    EXPECT_EQ(gateway.NextDishCount("HH1"), "9");  // other numbers stay
  }
}

TEST_F(TMobileMgrTest, ANewMonthContinuesAfterWhatWasSentInItBeforeTheLogin) {
  OneDevice(500);
  clock_.Set(2027, 1, 1, 0, 10);
  mgr_.FirstSending(500);
  ASSERT_TRUE(mgr_.CheckOrderNumber("500"));
  mgr_.GatewayNumber("5fa0c2");
  mgr_.SaveCurrent();
  // The first login of the month: 500 was sent today already.
  EXPECT_EQ(mgr_.NextDishCount("U1"), "501");
  EXPECT_EQ(mgr_.GatewayNumber("77aa01").number, 2);
}

TEST_F(TMobileMgrTest, AddDeviceRegistersOrUpdates) {
  EXPECT_EQ(mgr_.AddDevice("", "", "5"), -1);
  EXPECT_EQ(mgr_.AddDevice("U1", "", "5"), 0);
  EXPECT_EQ(mgr_.Items(0).Name, "005");
  EXPECT_EQ(mgr_.Items(0).DishCount, 1);
  EXPECT_EQ(mgr_.Items(0).Date, "202612");
  EXPECT_EQ(mgr_.AddDevice("U2", "", "1234"), 1);
  EXPECT_EQ(mgr_.Items(1).Name, "1234");
  EXPECT_EQ(mgr_.AddDevice("U3", "", "ab"), 2);
  EXPECT_EQ(mgr_.Items(2).Id, 0);
  EXPECT_EQ(mgr_.Items(2).Name, "0ab");
  mgr_.Items(0).DishCount = 17;
  EXPECT_EQ(mgr_.AddDevice("U1", "U0", "42"), 0);  // found again: updated
  EXPECT_EQ(mgr_.Count(), 3);
  EXPECT_EQ(mgr_.Items(0).Id, 42);
  EXPECT_EQ(mgr_.Items(0).ProUid, "U0");
  EXPECT_EQ(mgr_.Items(0).DishCount, 17);
  EXPECT_EQ(mgr_.CurIndex(), 0);
}

TEST_F(TMobileMgrTest, RelayNumbersAndPendingReplies) {
  mgr_.AddDevice("U1", "", "1");
  mgr_.Items(0).Name = "#8";
  EXPECT_EQ(mgr_.UidOfNumber("8"), "U1");
  EXPECT_EQ(mgr_.UidOfNumber("9"), "");
  mgr_.SetPendingReply("U1", "<vorlink>long</vorlink>");
  mgr_.SetPendingReply("nobody", "x");
  EXPECT_EQ(mgr_.GetPendingReply("U1"), "<vorlink>long</vorlink>");
  EXPECT_EQ(mgr_.GetListFileName(), "zqlist0.dat");
  mgr_.SetAccount("12");
  EXPECT_EQ(mgr_.GetListFileName(), "zqlist12.dat");
}

TEST_F(TMobileMgrTest, UnreadableFilesGiveAnEmptyRegistry) {
  const std::string good =
      "<vorlink><data><row id=\"1\" uid=\"A\" name=\"01\" DishCount=\"3\" "
      "Date=\"202612\"/></data></vorlink>";
  struct Case {
    const char* why;
    std::string bytes;
    int count;
  };
  const std::string utf16 = platform::text::Utf8ToUtf16Le(good);
  const Case cases[] = {
      {"whole", utf16, 1},
      {"after a mark", "\xFF\xFE" + utf16, 1},
      {"odd last byte", utf16 + "x", 1},
      {"cut in the middle", utf16.substr(0, utf16.size() / 2), 0},
      {"plain bytes, not UTF-16", good, 0},
      {"another root", platform::text::Utf8ToUtf16Le("<x><data/></x>"), 0},
      {"empty", "", 0},
      {"noise", std::string(1001, '\xC7'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::ofstream(ListFile(), std::ios::binary | std::ios::trunc) << c.bytes;
    mgr_.LoadFromFile();
    EXPECT_EQ(mgr_.Count(), c.count);
    EXPECT_EQ(mgr_.CurIndex(), -1);
  }
  // The next save writes a sound new document.
  mgr_.AddDevice("N", "", "2");
  mgr_.SaveAll();
  TMobileMgr again("", clock_);
  again.LoadFromFile();
  EXPECT_EQ(again.Count(), 1);
}

TEST_F(TMobileMgrTest, AnUnreadableFileFallsBackToItsGoodCopy) {
  OneDevice(7);
  mgr_.SaveAll();  // every write leaves the good copy beside the list
  const fs::path copy = app_.path() / "zqlist0.dat.bak";
  ASSERT_TRUE(fs::exists(copy));
  std::vector<std::string> logged;
  mgr_.SetProblemLog(
      [&logged](const std::string& line) { logged.push_back(line); });
  struct Case {
    const char* why;
    const char* list;  // the list file's bytes, nullptr: no file
    bool copy;         // the good copy is there
    TMobileMgr::LoadOutcome outcome;
    int count;
  };
  using Outcome = TMobileMgr::LoadOutcome;
  const Case cases[] = {
      {"overwritten with garbage", "\x01garbage\xFF", true,
       Outcome::kFromGoodCopy, 1},
      {"emptied", "", true, Outcome::kFromGoodCopy, 1},
      {"garbage and no copy", "\x01garbage\xFF", false, Outcome::kUnreadable,
       0},
      // A list taken away is a registry begun anew, not a damaged one.
      {"no list", nullptr, true, Outcome::kMissing, 0},
  };
  const std::string good = platform::files::ReadFile(copy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    logged.clear();
    fs::remove(ListFile());
    if (c.list != nullptr)
      std::ofstream(ListFile(), std::ios::binary) << c.list;
    fs::remove(copy);
    if (c.copy) std::ofstream(copy, std::ios::binary) << good;
    EXPECT_EQ(mgr_.LoadFromFile(), c.outcome);
    EXPECT_EQ(mgr_.Count(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(mgr_.GetDevName("U1"), "001");
      EXPECT_EQ(mgr_.NextDishCount("U1"), "7");
    }
    const bool problem = c.outcome == Outcome::kFromGoodCopy ||
                         c.outcome == Outcome::kUnreadable;
    EXPECT_EQ(mgr_.LoadProblem().empty(), !problem);
    EXPECT_EQ(logged.size(), problem ? 1u : 0u);
    if (problem) {
      EXPECT_NE(mgr_.LoadProblem().find(ListFile().string()), std::string::npos)
          << mgr_.LoadProblem();
    }
  }
  // The next write mends the list from the copy it fell back to.
  std::ofstream(ListFile(), std::ios::binary | std::ios::trunc) << "garbage";
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << good;
  ASSERT_EQ(mgr_.LoadFromFile(), Outcome::kFromGoodCopy);
  mgr_.SaveAll();
  TMobileMgr again("", clock_);
  EXPECT_EQ(again.LoadFromFile(), Outcome::kRead);
  EXPECT_EQ(again.Count(), 1);
}

// Another program of the folder (ZQ --add-handheld) writes the registry
// while the gateway holds it in memory.
TEST_F(TMobileMgrTest, ChangesOfAnotherProgramAreTakenAndKept) {
  OneDevice(5);
  mgr_.SetPendingReply("U1", "<vorlink>long</vorlink>");
  EXPECT_FALSE(mgr_.ReloadIfChanged());

  TMobileMgr other("", clock_);
  {
    const TMobileMgr::FileScope scope(other);
    other.LoadFromFile();
    other.AddDevice("U2", "", "2");
    other.SaveAll();
  }
  // The gateway takes an order of U1 before it looks: its numbers go to the
  // journal, never over the other program's device.
  ASSERT_EQ(mgr_.Locate("U1"), 0);
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  mgr_.SaveCurrent();
  EXPECT_TRUE(mgr_.ReloadIfChanged());
  EXPECT_FALSE(mgr_.ReloadIfChanged());  // once
  EXPECT_EQ(mgr_.Count(), 2);
  EXPECT_EQ(mgr_.CurIndex(), mgr_.IndexOfUid("U1"));
  EXPECT_EQ(mgr_.GetPendingReply("U1"), "<vorlink>long</vorlink>");
  EXPECT_EQ(mgr_.NextDishCount("U1"), "6");

  // A whole rewrite by the gateway (a new month) keeps a device the other
  // program added meanwhile, and the gateway's numbers.
  {
    const TMobileMgr::FileScope scope(other);
    other.LoadFromFile();
    other.AddDevice("U3", "", "3");
    other.SaveAll();
  }
  clock_.Set(2027, 1, 2);
  EXPECT_EQ(mgr_.NextDishCount("U1"), "2");
  TMobileMgr fresh("", clock_);
  fresh.LoadFromFile();
  EXPECT_EQ(fresh.Count(), 3);
  EXPECT_GE(fresh.IndexOfUid("U3"), 0);
  EXPECT_EQ(fresh.NextDishCount("U1"), "2");
  EXPECT_EQ(fresh.Items(fresh.IndexOfUid("U1")).Date, "202701");

  // A device the other program removed is gone at the next look.
  {
    const TMobileMgr::FileScope scope(other);
    other.LoadFromFile();
    other.Delete(other.IndexOfUid("U2"));
    other.SaveAll();
  }
  EXPECT_TRUE(mgr_.ReloadIfChanged());
  EXPECT_FALSE(mgr_.IsRegistered("U2"));
  EXPECT_TRUE(mgr_.IsRegistered("U3"));
}

// Where the UID logged in and the passwords refused within the minute are
// kept with its order numbers: read back after a restart from the journal,
// and from the list the journal was folded into; older checks are
// forgotten.
TEST_F(TMobileMgrTest, TheBindingAndTheRefusedPasswordsOutliveARestart) {
  OneDevice(3);
  const std::string list = RawList();
  Mobile& device = mgr_.Items(0);
  device.LoginPlace = "10.0.0.5";
  device.LoginWaiter = "1001";
  device.LoginOpenUid = "o1";
  mgr_.SaveCurrent();
  const std::int64_t now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          clock_.Now().time_since_epoch())
          .count();
  mgr_.RecordLoginCheck({"1001", now_ms - 1000, "U2", "10.0.0.9", ""});
  mgr_.RecordLoginCheck({"1002", now_ms - 61000, "U2", "10.0.0.9", ""});
  EXPECT_EQ(RawList(), list);  // the journal's records alone
  for (const char* from : {"the journal", "the list"}) {
    SCOPED_TRACE(from);
    TMobileMgr again("", clock_);
    again.LoadFromFile();
    ASSERT_EQ(again.Locate("U1"), 0);
    EXPECT_EQ(again.Items(0).LoginPlace, "10.0.0.5");
    EXPECT_EQ(again.Items(0).LoginWaiter, "1001");
    EXPECT_EQ(again.Items(0).LoginOpenUid, "o1");
    const std::vector<LoginCheck> checks = again.LoginChecks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].allowance, "1001");
    EXPECT_EQ(checks[0].at_ms, now_ms - 1000);
    EXPECT_EQ(checks[0].address, "10.0.0.9");
    EXPECT_FALSE(fs::exists(JournalFile()));
  }
}

// A handheld removed and added again under its UID and handset number (ZQ
// --remove-handheld, --add-handheld, each its own program) gets back its
// binding, its count and its sendings: a re-send goes with the key of its
// first sending. Under another number, one another handheld used further,
// it keeps neither: it logs in again, and its login's count goes on above
// that number's, never below it under the key of no day (which the
// back-end would answer from the other handheld's records).
TEST_F(TMobileMgrTest, AHandheldAddedAgainUnderItsNumberAloneKeepsItsBinding) {
  OneDevice(5);
  mgr_.Items(0).LoginPlace = "10.0.0.5";
  ASSERT_EQ(mgr_.FirstSending(5).day, 5);
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  ASSERT_EQ(mgr_.GatewayNumber("5fa0c2", "3").number, 1);
  mgr_.SaveCurrent();
  const auto change = [this](const std::function<void(TMobileMgr&)>& what) {
    TMobileMgr other("", clock_);
    const TMobileMgr::FileScope scope(other);
    other.LoadFromFile();
    what(other);
    other.SaveAll();
  };
  change([](TMobileMgr& other) { other.Delete(other.IndexOfUid("U1")); });
  clock_.Set(2026, 12, 6);
  change([](TMobileMgr& other) { other.AddDevice("U1", "", "1"); });
  EXPECT_TRUE(mgr_.ReloadIfChanged());
  ASSERT_EQ(mgr_.Locate("U1"), 0);
  EXPECT_EQ(mgr_.Items(0).LoginPlace, "10.0.0.5");
  EXPECT_EQ(mgr_.NextDishCount("U1"), "6");
  const TMobileMgr::KeyDay order = mgr_.FirstSending(5);
  EXPECT_FALSE(order.refusal);
  EXPECT_EQ(order.day, 5);
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "3").number, 1);
  EXPECT_EQ(mgr_.GatewayNumber("5fa0c2", "3").day, 5);

  change([](TMobileMgr& other) {
    other.Delete(other.IndexOfUid("U1"));
    other.SaveAll();
    // Number 2 was V's, which went on to 301.
    other.AddDevice("V", "", "2");
    other.Items(other.IndexOfUid("V")).DishCount = 301;
    other.SaveAll();
    other.Delete(other.IndexOfUid("V"));
    other.SaveAll();
    other.AddDevice("U1", "", "2");
  });
  EXPECT_TRUE(mgr_.ReloadIfChanged());
  ASSERT_EQ(mgr_.Locate("U1"), 0);
  EXPECT_EQ(mgr_.Items(0).LoginPlace, "");
  EXPECT_TRUE(mgr_.Items(0).Sent.empty());
  EXPECT_EQ(mgr_.NextDishCount("U1"), "301");
  TMobileMgr started("", clock_);  // the gateway started again
  started.LoadFromFile();
  ASSERT_EQ(started.Locate("U1"), 0);
  EXPECT_EQ(started.Items(0).LoginPlace, "");
}

// The numbers the back-end recorded of each handset raise its devices'
// counts, the handheld's and the gateway's, and are written at once; lower
// ones, or another handset's, move nothing.
TEST_F(TMobileMgrTest, TheBackEndsNumbersRaiseTheCountsOfTheirHandSet) {
  TwoDevices();
  ASSERT_EQ(mgr_.Locate("A"), 0);
  ASSERT_EQ(mgr_.GatewayNumber("5fa0c2", "3").number, 1);
  mgr_.SaveCurrent();
  mgr_.RaiseCountsOfHandSets({{1, {40, 7}}, {9, {900, 90}}});
  TMobileMgr started("", clock_);
  started.LoadFromFile();
  for (TMobileMgr* registry : {&mgr_, &started}) {
    EXPECT_EQ(registry->NextDishCount("A"), "41");
    EXPECT_EQ(registry->GatewayNumber("77aa01", "4").number, 8);
    EXPECT_EQ(registry->NextDishCount("B"), "1");
  }
  mgr_.RaiseCounts("A", {3, 2});
  EXPECT_EQ(mgr_.NextDishCount("A"), "41");
  EXPECT_EQ(mgr_.GatewayNumber("99bb02", "5").number, 9);
}

// What a request numbered is given back when it does not go: its count and
// sendings as before, and nothing of it in the journal.
TEST_F(TMobileMgrTest, ANumberingRolledBackMovesNothing) {
  OneDevice(5);
  const TMobileMgr::NumberingMark kept = mgr_.MarkNumbering();
  ASSERT_EQ(mgr_.FirstSending(5).day, 5);
  ASSERT_TRUE(mgr_.CheckOrderNumber("5"));
  mgr_.SaveCurrent();
  ASSERT_TRUE(mgr_.CheckOrderNumber("6"));
  ASSERT_EQ(mgr_.GatewayNumber("5fa0c2", "3").number, 1);
  mgr_.CommitNumbering(kept);
  mgr_.SaveCurrent();
  const TMobileMgr::NumberingMark mark = mgr_.MarkNumbering();
  ASSERT_EQ(mgr_.FirstSending(40).day, 5);
  ASSERT_TRUE(mgr_.CheckOrderNumber("40"));
  ASSERT_EQ(mgr_.GatewayNumber("77", "4").number, 2);
  mgr_.RollBackNumbering(mark);
  mgr_.SaveCurrent();
  for (TMobileMgr* registry : {&mgr_, static_cast<TMobileMgr*>(nullptr)}) {
    std::optional<TMobileMgr> reloaded;
    if (registry == nullptr) {
      reloaded.emplace("", clock_);
      reloaded->LoadFromFile();
      registry = &*reloaded;
    }
    ASSERT_EQ(registry->Locate("U1"), 0);
    EXPECT_EQ(registry->NextDishCount("U1"), "7");
    EXPECT_EQ(registry->Items(0).Missing, "");
    EXPECT_EQ(registry->GatewayNumber("77", "4").number, 2);
    EXPECT_EQ(registry->GatewayNumber("5fa0c2", "3").number, 1);
  }
}

TEST(MimeEncodeTest, StandardBase64WithoutLineBreaks) {
  EXPECT_EQ(TMobileMgr::MimeEncode(GbkText("")), "");
  EXPECT_EQ(TMobileMgr::MimeEncode(GbkText("Man")), "TWFu");
  EXPECT_EQ(TMobileMgr::MimeEncode(GbkText("Ma")), "TWE=");
  EXPECT_EQ(TMobileMgr::MimeEncode(GbkText("\xD6\xD0")), "1tA=");
  const std::string big =
      TMobileMgr::MimeEncode(GbkText(std::string(100000, 'a')));
  EXPECT_EQ(big.size(), (100000u + 2) / 3 * 4);
  EXPECT_EQ(big.find('\n'), std::string::npos);
  EXPECT_EQ(big.substr(big.size() - 4), "YQ==");
}

TEST(GetMobileMgrTest, TwoRegistriesForTheWholeRun) {
  EXPECT_EQ(&GetMobileMgr(), &GetMobileMgr());
  EXPECT_NE(&GetMobileMgr(), &GetRelayMobileMgr());
  EXPECT_EQ(GetRelayMobileMgr().MaxCount(), 1000);
}

}  // namespace
}  // namespace gateway::data
