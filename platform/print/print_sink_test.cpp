#include "platform/print/print_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/print/print_sink_internal.h"
#include "platform/print/tcp_printer_fake.h"

namespace platform::print {
namespace {

namespace fs = std::filesystem;

// A receipt as the printer gets it: NUL and ESC bytes, GBK text, the drawer.
const std::string kJob = std::string("\x1b@\x1b!\x00", 5) +
                         "\xb5\xa5\xbe\xdd\xbd\xe1\xd5\xcb\r\n" +
                         std::string("\x1bp\x00\x64\x64\0", 6);

fs::path NewTempFolder() {
  std::string pattern = (fs::path(testing::TempDir()) / "print-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program folder of its own for a test of printers on TCP, whose sink
// keeps there the printers that answer the status: starts and ends as a
// service that never heard one.
struct OwnProgramFolder {
  OwnProgramFolder() { internal::ForgetStatusHabits(); }
  ~OwnProgramFolder() {
    internal::ForgetStatusHabits();
    fs::remove_all(folder);
  }
  fs::path folder = NewTempFolder();
  files::ScopedAppDir app_dir{folder};
};

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ParsePrintSinkTest, ReadsEachKindOfSetting) {
  struct Case {
    const char* setting;
    PrintSink want;
  };
  const Case cases[] = {
      {"cups:pxqt", {SinkKind::kCups, "pxqt", "", 0}},
      {" CUPS: pxqt@counter2 ", {SinkKind::kCups, "pxqt", "counter2", 0}},
      {"cups:pxqt@192.168.1.12:631",
       {SinkKind::kCups, "pxqt", "192.168.1.12", 631}},
      {"cups:pxqt@[::1]:631", {SinkKind::kCups, "pxqt", "::1", 631}},
      {"tcp:192.168.1.12", {SinkKind::kTcp, "192.168.1.12", "", 9100}},
      {"tcp:printer-1:9101", {SinkKind::kTcp, "printer-1", "", 9101}},
      {"tcp:[fe80::1]:9100", {SinkKind::kTcp, "fe80::1", "", 9100}},
      {"tcp:fe80::1", {SinkKind::kTcp, "fe80::1", "", 9100}},  // bare IPv6
      {"device:/dev/usb/lp0", {SinkKind::kDevice, "/dev/usb/lp0", "", 0}},
      {"folder:jobs", {SinkKind::kFolder, "/app/jobs", "", 0}},  // relative
      {"folder:/srv/jobs/", {SinkKind::kFolder, "/srv/jobs/", "", 0}},
      // A blank in a folder, as earlier builds read it.
      {"folder:my prints", {SinkKind::kFolder, "/app/my prints", "", 0}},
      // Whether a printer on TCP answers the status.
      {"tcp:192.168.1.12 status=no",
       {SinkKind::kTcp, "192.168.1.12", "", 9100, StatusAnswer::kNo}},
      {"tcp:printer-1:9101\t Status=YES ",
       {SinkKind::kTcp, "printer-1", "", 9101, StatusAnswer::kYes}},
      {"tcp:[::1]:9100 status=auto",
       {SinkKind::kTcp, "::1", "", 9100, StatusAnswer::kAuto}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const core::Result<PrintSink> sink = ParsePrintSink(c.setting, "/app");
    ASSERT_TRUE(sink.ok()) << sink.reason();
    EXPECT_EQ(*sink, c.want);
  }
}

TEST(ParsePrintSinkTest, RefusesWhatIsNotASinkSetting) {
  const char* refused[] = {
      "pxqt",                     // no kind
      "lpr:pxqt",                 // unknown kind
      "cups:",                    // no queue
      "cups:my queue",            // blank in a queue name
      "cups:a/b",                 //
      "cups:pxqt@$(reboot)",      // a server that is no host name
      "tcp:",                     //
      "tcp:host:0",               // port out of range
      "tcp:host:70000",           //
      "tcp:host:",                //
      "tcp:ho st",                //
      "tcp:host;rm -rf /",        //
      "tcp:[::1",                 //
      "device:dev/lp0",           // a device is an absolute path
      "device:",                  //
      "folder:",                  //
      "tcp:host status=maybe",    // auto, yes or no
      "tcp:host status=",         //
      "tcp:host status=no x",     // the status ends the setting
      "folder:prints status=no",  // only a printer on TCP is asked
      "cups:pxqt status=yes",     //
  };
  for (const char* setting : refused) {
    SCOPED_TRACE(setting);
    EXPECT_FALSE(ParsePrintSink(setting, "/app").ok());
  }
}

TEST(FolderSinkTest, ReceivesEachJobAsANumberedFileWithTheExactBytes) {
  const fs::path folder = NewTempFolder();
  const PrintSink sink{SinkKind::kFolder, folder.string(), "", 0};

  ASSERT_EQ(SendToSink(sink, "lmra bill cash", kJob).status, SinkStatus::kSent);
  ASSERT_EQ(
      SendToSink(sink, "lmra cash open", std::string("\x1bp\x00\x64\x64", 5))
          .status,
      SinkStatus::kSent);
  ASSERT_EQ(SendToSink(sink, "empty", "").status, SinkStatus::kSent);

  EXPECT_EQ(FileNames(folder),
            (std::vector<std::string>{"000001.prn", "000002.prn",
                                      "000003.prn"}));  // no temporary left
  EXPECT_EQ(ReadFile(folder / "000001.prn"), kJob);
  EXPECT_EQ(ReadFile(folder / "000002.prn"),
            std::string("\x1bp\x00\x64\x64", 5));
  EXPECT_EQ(ReadFile(folder / "000003.prn"), "");
  fs::remove_all(folder);
}

TEST(FolderSinkTest, NumbersOnFromTheHighestJobThere) {
  const fs::path folder = NewTempFolder();
  std::ofstream(folder / "000041.prn") << "old";
  std::ofstream(folder / "notes.txt") << "not a job";
  const PrintSink sink{SinkKind::kFolder, folder.string(), "", 0};
  ASSERT_EQ(SendToSink(sink, "lmra bill cash", kJob).status, SinkStatus::kSent);
  EXPECT_EQ(ReadFile(folder / "000042.prn"), kJob);
  EXPECT_EQ(ReadFile(folder / "000041.prn"), "old");
  fs::remove_all(folder);
}

// A job sent again after a crash between the folder's acceptance and the
// sender's note of it is recognised by its id and not written twice.
TEST(FolderSinkTest, KeepsAJobIdInTheNameAndTakesThatJobOnlyOnce) {
  const fs::path folder = NewTempFolder();
  std::ofstream(folder / "000007.prn") << "a job without an id";
  std::ofstream(folder / ".job-AbC123") << "half a job a crash left";
  const PrintSink sink{SinkKind::kFolder, folder.string(), "", 0};
  ASSERT_EQ(SendToSink(sink, "kitchen", kJob, "4f1c-0001").status,
            SinkStatus::kSent);
  ASSERT_EQ(SendToSink(sink, "kitchen", kJob, "4f1c-0001").status,
            SinkStatus::kSent);
  ASSERT_EQ(SendToSink(sink, "kitchen", "next", "4f1c-0002").status,
            SinkStatus::kSent);
  ASSERT_EQ(SendToSink(sink, "receipt", "plain").status, SinkStatus::kSent);
  EXPECT_EQ(FileNames(folder),
            (std::vector<std::string>{"000007.prn", "000008-4f1c-0001.prn",
                                      "000009-4f1c-0002.prn", "000010.prn"}));
  EXPECT_EQ(ReadFile(folder / "000008-4f1c-0001.prn"), kJob);
  for (const char* bad : {"../x", "a b", "a/b", "id.prn"}) {
    EXPECT_EQ(SendToSink(sink, "kitchen", kJob, bad).status,
              SinkStatus::kFailed)
        << bad;
  }
  EXPECT_EQ(FileNames(folder).size(), 4u);
  fs::remove_all(folder);
}

// The numbers and ids are read once per process: a process started after an
// earlier one (killed while it wrote a job) numbers on after that one's jobs,
// knows their ids, removes the temporary it left, and numbers on after a
// job another process left meanwhile.
TEST(FolderSinkTest, NumbersOnAcrossARestartAndRemovesAKilledJobsTemporary) {
  const fs::path folder = NewTempFolder();
  const PrintSink sink{SinkKind::kFolder, folder.string(), "", 0};
  const pid_t earlier = fork();
  ASSERT_GE(earlier, 0);
  if (earlier == 0) {
    const bool sent =
        SendToSink(sink, "kitchen", "one", "JOB-A").status ==
            SinkStatus::kSent &&
        SendToSink(sink, "kitchen", "two", "JOB-B").status == SinkStatus::kSent;
    _exit(sent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(earlier, &status, 0), earlier);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // What a process killed while writing its third job leaves behind.
  std::ofstream(folder / ".job-AbC123") << "half a job";

  ASSERT_EQ(SendToSink(sink, "kitchen", "three", "JOB-C").status,
            SinkStatus::kSent);
  ASSERT_EQ(SendToSink(sink, "kitchen", "two again", "JOB-B").status,
            SinkStatus::kSent);  // the earlier process's job: not again
  std::ofstream(folder / "000004.prn") << "another process's";
  // ... which the folder's time shows (set apart from this process's last
  // change, which may fall in the same tick of the file system's clock).
  const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), later, 0), 0);
  ASSERT_EQ(SendToSink(sink, "kitchen", "four", "JOB-D").status,
            SinkStatus::kSent);
  ASSERT_EQ(SendToSink(sink, "kitchen", "five", "JOB-E").status,
            SinkStatus::kSent);
  EXPECT_EQ(FileNames(folder),
            (std::vector<std::string>{"000001-JOB-A.prn", "000002-JOB-B.prn",
                                      "000003-JOB-C.prn", "000004.prn",
                                      "000005-JOB-D.prn", "000006-JOB-E.prn"}));
  EXPECT_EQ(ReadFile(folder / "000002-JOB-B.prn"), "two");
  EXPECT_EQ(ReadFile(folder / "000005-JOB-D.prn"), "four");
  fs::remove_all(folder);
}

TEST(TcpSinkTest, PrinterReceivesTheExactBytes) {
  const OwnProgramFolder program;
  FakeTcpPrinter printer;
  const PrintSink sink{SinkKind::kTcp, "127.0.0.1", "", printer.port()};
  ASSERT_EQ(SendToSink(sink, "lmra bill cash", kJob).status, SinkStatus::kSent);
  EXPECT_EQ(printer.WaitForJob(), kJob);
}

// A printer on TCP has a job only when it took it: one that does not read,
// closes at once or reports paper end fails the job, one out of paper is not
// given it at all, and one that runs out while it takes the job drops it, so
// that the job sent again is printed once. Jobs larger than the printer's
// buffer from a printer never heard to answer the status, and ~1 KB jobs
// (which fit its buffer) from one that answered it before.
TEST(TcpSinkTest, AJobIsSentOnlyWhenThePrinterTookIt) {
  using namespace std::chrono_literals;
  const OwnProgramFolder program;
  struct Size {
    const char* why;
    std::size_t bytes;
    bool answered_before;  // the printer took a job before this one
  };
  const Size sizes[] = {{"256 KB, never heard", 256 * 1024, false},
                        {"1 KB, answered before", 1024, true}};
  struct Case {
    const char* why;
    FakePrinterState state;
    SinkStatus want;
    const char* detail;  // in the reason, when not sent
    bool by_answer;      // taken or not by what the printer answers
  };
  const Case cases[] = {
      {"takes it", FakePrinterState::kTakes, SinkStatus::kSent, "", true},
      {"never reads", FakePrinterState::kNeverReads, SinkStatus::kFailed,
       "the printer ", false},
      {"closes at once", FakePrinterState::kClosesAtOnce, SinkStatus::kFailed,
       "closed", false},
      {"answers paper end", FakePrinterState::kPaperEnd, SinkStatus::kFailed,
       "paper end", true},
      {"runs out of paper while it takes the job",
       FakePrinterState::kRunsOutOfPaper, SinkStatus::kFailed, "paper end",
       true},
  };
  for (const Size& size : sizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(size.why) + ": " + c.why);
      const std::string job = "kitchen " + std::string(size.bytes, 'k');
      std::vector<std::string> before;
      FakeEscPosPrinter printer(size.answered_before ? FakePrinterState::kTakes
                                                     : c.state);
      const PrintSink sink{SinkKind::kTcp, "127.0.0.1", "", printer.port()};
      if (size.answered_before) {
        ASSERT_EQ(
            SendToSink(sink, "kitchen", "earlier", {}, AmpleTimes()).status,
            SinkStatus::kSent);
        before.push_back("earlier");
        ASSERT_EQ(printer.printed(1), before);
        printer.Set(c.state);
      }
      const SinkResult result = SendToSink(
          sink, "kitchen", job, {}, c.by_answer ? AmpleTimes() : ShortTimes());
      EXPECT_EQ(result.status, c.want);
      EXPECT_NE(result.detail.find(c.detail), std::string::npos)
          << result.detail;
      std::vector<std::string> want = before;
      if (c.want == SinkStatus::kSent) want.push_back(job);
      if (c.state == FakePrinterState::kPaperEnd ||
          c.state == FakePrinterState::kRunsOutOfPaper) {
        printer.Set(FakePrinterState::kTakes);  // what it held would print now
        EXPECT_EQ(printer.printed(want.size() + 1, 300ms), want);
        EXPECT_EQ(SendToSink(sink, "kitchen", job, {}, AmpleTimes()).status,
                  SinkStatus::kSent);
        want.push_back(job);  // once
      }
      EXPECT_EQ(printer.printed(want.size()), want);
      EXPECT_EQ(printer.printed(want.size() + 1, 300ms), want);  // no more
    }
  }
}

// The printers heard to answer the status are known again after a restart:
// one that then stops reading does not get a ~1 KB job marked printed (it
// would fit its buffer and never come out). A missing or garbled file of
// them is as nothing heard, and is written anew.
TEST(TcpSinkTest, APrinterHeardToAnswerBeforeARestartMustAnswerAfterIt) {
  using namespace std::chrono_literals;
  const OwnProgramFolder program;
  const fs::path kept = program.folder / "log" / "PrinterStatus.txt";
  const std::string job = "kitchen " + std::string(1024, 'k');
  const char* const garbled[] = {
      nullptr,
      "\xff\xfe\x01::\n:9100\nx y:1\n"
      "127.0.0.1:0\n127.0.0.1:99999\n10.0.0.9:9100\n"};
  for (const char* file : garbled) {
    SCOPED_TRACE(file == nullptr ? "no file" : "a garbled file");
    fs::remove_all(program.folder / "log");
    if (file != nullptr) {
      fs::create_directories(kept.parent_path());
      std::ofstream(kept, std::ios::binary) << file;
    }
    internal::ForgetStatusHabits();
    FakeEscPosPrinter printer(FakePrinterState::kTakes);
    const PrintSink sink{SinkKind::kTcp, "127.0.0.1", "", printer.port()};
    ASSERT_EQ(SendToSink(sink, "kitchen", "earlier", {}, AmpleTimes()).status,
              SinkStatus::kSent);
    ASSERT_EQ(printer.printed(1), std::vector<std::string>{"earlier"});
    EXPECT_NE(ReadFile(kept).find(
                  "127.0.0.1:" + std::to_string(printer.port()) + "\n"),
              std::string::npos);
    if (file != nullptr) {  // its printers stay (another program's, say)
      EXPECT_NE(ReadFile(kept).find("10.0.0.9:9100\n"), std::string::npos);
      EXPECT_EQ(ReadFile(kept).find(":99999"), std::string::npos);
    }

    internal::ForgetStatusHabits();  // as a restarted service
    printer.Set(FakePrinterState::kNeverReads);
    const SinkResult result =
        SendToSink(sink, "kitchen", job, {}, ShortTimes());
    EXPECT_EQ(result.status, SinkStatus::kFailed);
    EXPECT_NE(result.detail.find("no status"), std::string::npos)
        << result.detail;
    printer.Set(FakePrinterState::kTakes);
    EXPECT_EQ(printer.printed(2, 300ms), std::vector<std::string>{"earlier"});
  }
}

// A printer that took every byte but answers the status only once it has
// printed has the job: sent, with the doubt for the log, and printed once.
// That answer is waited for half a second, not the rest of the job's time
// (every ticket to such a printer would wait that out): with a job time of
// minutes the job is answered all the same.
TEST(TcpSinkTest, APrinterSlowToAnswerAfterTheJobHasItOnce) {
  const OwnProgramFolder program;
  FakeEscPosPrinter printer(FakePrinterState::kTakes);
  const PrintSink sink{SinkKind::kTcp, "127.0.0.1", "", printer.port()};
  ASSERT_EQ(SendToSink(sink, "kitchen", "earlier", {}, AmpleTimes()).status,
            SinkStatus::kSent);
  printer.Set(FakePrinterState::kSlowAfterJob);
  TcpTimes times = AmpleTimes();
  times.status_after = kStatusAnswerTime;
  const std::string job = "kitchen " + std::string(1024, 'k');
  const std::string later = "later";
  std::vector<std::string> want = {"earlier"};
  for (const std::string* sent : {&job, &later}) {
    SCOPED_TRACE(*sent);
    const SinkResult result = SendToSink(sink, "kitchen", *sent, {}, times);
    EXPECT_EQ(result.status, SinkStatus::kSent);
    EXPECT_NE(result.detail.find("no status after the job within 0.5 s"),
              std::string::npos)
        << result.detail;
    want.push_back(*sent);
    EXPECT_EQ(printer.printed(want.size()), want);
    EXPECT_EQ(printer.printed(want.size() + 1, std::chrono::milliseconds(300)),
              want);  // once
  }
}

// A route may say whether its printer answers the status: one that does
// not is never asked it (its jobs wait for no answer); one that does gets
// no job while it gives none, however often it is tried.
TEST(TcpSinkTest, ARouteSaysWhetherItsPrinterAnswersTheStatus) {
  using namespace std::chrono_literals;
  const OwnProgramFolder program;
  FakeEscPosPrinter printer(FakePrinterState::kNoStatus);
  PrintSink sink{SinkKind::kTcp, "127.0.0.1", "", printer.port(),
                 StatusAnswer::kNo};
  ASSERT_EQ(
      SendToSink(sink, "kitchen", "not asked", {}, AmpleTimes(false)).status,
      SinkStatus::kSent);
  EXPECT_EQ(printer.printed(1), std::vector<std::string>{"not asked"});
  EXPECT_EQ(printer.status_requests(), 0);

  sink.status = StatusAnswer::kYes;
  printer.Set(FakePrinterState::kTakes);
  ASSERT_EQ(SendToSink(sink, "kitchen", "answered", {}, AmpleTimes()).status,
            SinkStatus::kSent);
  const std::vector<std::string> want = {"not asked", "answered"};
  EXPECT_EQ(printer.printed(2), want);
  printer.Set(FakePrinterState::kNoStatus);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const SinkResult result =
        SendToSink(sink, "kitchen", "not sent", {}, ShortTimes());
    EXPECT_EQ(result.status, SinkStatus::kFailed);
    EXPECT_NE(result.detail.find("no status"), std::string::npos)
        << result.detail;
  }
  printer.Set(FakePrinterState::kTakes);
  EXPECT_EQ(printer.printed(3, 300ms), want);
}

// A printer at one address may change its kind while the programs run.
// One put in place of a printer that answered the status, but that never
// answers it, gets its jobs again (no restart, no file edited): it has the
// first once it read it to its end, and is served as one that does not
// answer from then on; put back, an answering one is learnt again. One
// silent at first that then reports paper end is sent nothing (it is asked
// at each job), also when it answers only too late for the question before
// the job (that answer still counts, and teaches that it answers). Each job
// is printed once or not at all, in order.
TEST(TcpSinkTest, APrinterThatChangesItsKindIsServedAsItIsNow) {
  using enum FakePrinterState;
  const OwnProgramFolder program;
  const fs::path kept = program.folder / "log" / "PrinterStatus.txt";
  struct Step {
    FakePrinterState state;  // the printer now
    bool sent;               // the job's fate
    const char* detail;      // in the reason when not sent
  };
  struct Case {
    const char* why;
    std::vector<Step> steps;  // a job each
  };
  const Case cases[] = {
      {"answers, then another that never answers",
       {{kTakes, true, ""}, {kNoStatus, true, ""}, {kNoStatus, true, ""}}},
      {"answers, never answers, answers again and stops reading",
       {{kTakes, true, ""},
        {kNoStatus, true, ""},
        {kTakes, true, ""},
        {kNeverReads, false, "no status"}}},
      {"never answers, then paper end, then paper",
       {{kNoStatus, true, ""},
        {kPaperEnd, false, "paper end"},
        {kPaperEnd, false, "paper end"},
        {kTakes, true, ""}}},
      {"answers paper end only late, then paper",
       {{kPaperEndLate, false, "paper end"},
        {kPaperEndLate, false, "paper end"},
        {kTakes, true, ""}}},
      {"answers and stops reading, then another that never answers",
       {{kTakes, true, ""},
        {kNeverReads, false, "no status"},
        {kNoStatus, true, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(program.folder / "log");
    internal::ForgetStatusHabits();
    FakeEscPosPrinter printer(c.steps.front().state);
    const PrintSink sink{SinkKind::kTcp, "127.0.0.1", "", printer.port()};
    const std::string line = "127.0.0.1:" + std::to_string(printer.port());
    std::vector<std::string> want;
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
      const Step& step = c.steps[n];
      SCOPED_TRACE("job " + std::to_string(n + 1));
      printer.Set(step.state);
      const std::string job =
          "job " + std::to_string(n + 1) + " " + std::string(1024, 'k');
      const bool late = step.state == kPaperEndLate;
      const bool answers =
          step.state == kTakes || step.state == kPaperEnd || late;
      TcpTimes times =
          step.sent || answers ? AmpleTimes(answers) : ShortTimes();
      if (late) times.status_before = kStatusAnswerTime;  // too late for it
      const SinkResult result = SendToSink(sink, "kitchen", job, {}, times);
      EXPECT_EQ(result.status,
                step.sent ? SinkStatus::kSent : SinkStatus::kFailed)
          << result.detail;
      if (!step.sent) {
        EXPECT_NE(result.detail.find(step.detail), std::string::npos)
            << result.detail;
      }
      if (step.sent) {
        want.push_back(job);
        EXPECT_EQ(printer.printed(want.size()), want);
      }
      // Heard to answer while the printer answers; not once it no longer
      // does, so that a restart does not expect it.
      if (step.state == kTakes || late) {
        EXPECT_NE(ReadFile(kept).find(line + "\n"), std::string::npos);
      }
      if (step.state == kNoStatus) {
        EXPECT_EQ(ReadFile(kept).find(line + "\n"), std::string::npos);
      }
    }
    printer.Set(kTakes);  // what it held would print now
    EXPECT_EQ(printer.printed(want.size() + 1, std::chrono::milliseconds(300)),
              want);
  }
}

// A printer heard to answer, replaced by a model that never answers and
// keeps the connection open after a job (until its own time ends it): the
// job it has whole is not sent again while it may still print it, as each
// attempt of the job waits on the connection kept open, and the job counts
// once the printer ends that connection. It is printed once, and the
// printer is served as one that does not answer from then on.
TEST(TcpSinkTest, AJobThePrinterHasWholeIsNotSentAgainWhileItKeepsItOpen) {
  using namespace std::chrono_literals;
  const OwnProgramFolder program;
  const fs::path kept = program.folder / "log" / "PrinterStatus.txt";
  FakeEscPosPrinter printer(FakePrinterState::kTakes);
  const PrintSink sink = LoopbackTcpSink(printer.port());
  const std::string line = "127.0.0.1:" + std::to_string(printer.port());
  ASSERT_EQ(SendToSink(sink, "kitchen", "earlier", {}, AmpleTimes()).status,
            SinkStatus::kSent);
  printer.Set(FakePrinterState::kKeepsOpen);  // the swap
  const std::string job = "ticket " + std::string(1024, 't');
  const std::vector<std::string> once = {"earlier", job};
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // Fails by the printer's silence; a few seconds let it take the job.
    const SinkResult result =
        SendToSink(sink, "kitchen", job, "JOB-1", TcpTimes(3s));
    EXPECT_EQ(result.status, SinkStatus::kFailed);
    EXPECT_NE(result.detail.find("not sent again"), std::string::npos)
        << result.detail;
    EXPECT_EQ(printer.printed(2), once);
    EXPECT_EQ(printer.connections(), 2);
  }
  printer.Set(FakePrinterState::kNoStatus);  // it ends the connection now
  const SinkResult result =
      SendToSink(sink, "kitchen", job, "JOB-1", AmpleTimes(false));
  EXPECT_EQ(result.status, SinkStatus::kSent) << result.detail;
  EXPECT_TRUE(result.stopped_answering);
  EXPECT_EQ(printer.printed(3, 300ms), once);
  EXPECT_EQ(ReadFile(kept).find(line + "\n"), std::string::npos);
  ASSERT_EQ(
      SendToSink(sink, "kitchen", "next", "JOB-2", AmpleTimes(false)).status,
      SinkStatus::kSent);
  EXPECT_EQ(printer.printed(3),
            (std::vector<std::string>{"earlier", job, "next"}));
}

// Such a job is waited on only so long in all (`kept_open` from its first
// attempt's end): then it counts as taken, with the doubt, and its
// connection is ended in order, so that a printer that reads it later still
// prints it once; the printer is served as one that does not answer from
// then on. Whether a model that keeps every connection open for good or a
// printer that stopped reading and reads again.
TEST(TcpSinkTest, AJobItsPrinterKeepsOpenTooLongCountsOnceAndIsNotSentAgain) {
  using enum FakePrinterState;
  using namespace std::chrono_literals;
  struct Case {
    const char* why;
    FakePrinterState swap;   // in place of the one that answered
    FakePrinterState later;  // once the job counted
  };
  const Case cases[] = {
      {"keeps every connection open", kKeepsOpen, kKeepsOpen},
      {"stops reading, then reads again", kNeverReads, kNoStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const OwnProgramFolder program;
    const fs::path kept = program.folder / "log" / "PrinterStatus.txt";
    FakeEscPosPrinter printer(kTakes);
    const PrintSink sink = LoopbackTcpSink(printer.port());
    const std::string line = "127.0.0.1:" + std::to_string(printer.port());
    ASSERT_EQ(SendToSink(sink, "kitchen", "earlier", {}, AmpleTimes()).status,
              SinkStatus::kSent);
    printer.Set(c.swap);
    const std::string job = "ticket " + std::string(1024, 't');
    // A few seconds let it take the job; a second more to end it.
    TcpTimes times(3s);
    times.kept_open = 1s;
    const SinkResult first = SendToSink(sink, "kitchen", job, "JOB-1", times);
    EXPECT_EQ(first.status, SinkStatus::kFailed);
    EXPECT_NE(first.detail.find("not sent again"), std::string::npos)
        << first.detail;
    const SinkResult second = SendToSink(sink, "kitchen", job, "JOB-1", times);
    ASSERT_EQ(second.status, SinkStatus::kSent) << second.detail;
    EXPECT_NE(second.detail.find("gave no status and kept the connection "
                                 "open 1 s past the job time"),
              std::string::npos)
        << second.detail;
    EXPECT_TRUE(second.stopped_answering);
    EXPECT_EQ(ReadFile(kept).find(line + "\n"), std::string::npos);
    EXPECT_EQ(printer.connections(), 2);
    printer.Set(c.later);
    const std::vector<std::string> once = {"earlier", job};
    EXPECT_EQ(printer.printed(2), once);
    // Served as a printer that does not answer: its next job counts once it
    // has every byte, also while the printer keeps the connection open.
    const SinkResult next =
        SendToSink(sink, "kitchen", "next", "JOB-2", AmpleTimes(false));
    EXPECT_EQ(next.status, SinkStatus::kSent) << next.detail;
    EXPECT_FALSE(next.stopped_answering);
    const std::vector<std::string> all = {"earlier", job, "next"};
    EXPECT_EQ(printer.printed(3), all);
    EXPECT_EQ(printer.printed(4, 300ms), all);  // each once

    printer.Set(kTakes);  // lets the fake end
  }
}

// A stop asked once the printer has every byte of a job it takes on that
// alone (it answered before the job and is slow to answer behind it) does
// not cut the job off, which sent again would print twice: its answer is
// waited for as without the stop, half a second at most, and the job is
// taken with the doubt.
TEST(TcpSinkTest, AStopOnceThePrinterHasEveryByteDoesNotCutTheJobOff) {
  const OwnProgramFolder program;
  FakeEscPosPrinter printer(FakePrinterState::kTakes);
  const PrintSink sink = LoopbackTcpSink(printer.port());
  ASSERT_EQ(SendToSink(sink, "kitchen", "earlier", {}, AmpleTimes()).status,
            SinkStatus::kSent);
  const int asked = printer.status_requests();
  printer.Set(FakePrinterState::kSlowAfterJob);
  const std::string job = "ticket " + std::string(1024, 't');
  std::stop_source stop;
  SinkResult result;
  std::thread sending([&] {
    result = SendToSink(sink, "kitchen", job, "JOB-1", AmpleTimes(),
                        stop.get_token());
  });
  // The printer read the status asked behind the job: it has every byte.
  EXPECT_EQ(printer.status_requests(asked + 4), asked + 4);
  stop.request_stop();
  sending.join();
  EXPECT_EQ(result.status, SinkStatus::kSent) << result.detail;
  EXPECT_NE(result.detail.find("no status after the job"), std::string::npos)
      << result.detail;
  EXPECT_EQ(printer.printed(2), (std::vector<std::string>{"earlier", job}));
}

// The file of the printers heard to answer is shared by the programs of the
// program folder: a printer another program found silent since (it left the
// file) is not written back by this one, and what the others wrote stays.
TEST(TcpSinkTest, APrinterAnotherProgramFoundSilentIsNotWrittenBack) {
  const OwnProgramFolder program;
  const fs::path kept = program.folder / "log" / "PrinterStatus.txt";
  FakeEscPosPrinter first(FakePrinterState::kTakes);
  FakeEscPosPrinter second(FakePrinterState::kTakes);
  const auto line = [](const FakeEscPosPrinter& printer) {
    return "127.0.0.1:" + std::to_string(printer.port()) + "\n";
  };
  ASSERT_EQ(SendToSink(LoopbackTcpSink(first.port()), "kitchen", "one", {},
                       AmpleTimes())
                .status,
            SinkStatus::kSent);
  ASSERT_NE(ReadFile(kept).find(line(first)), std::string::npos);
  // As the other program leaves it: without the first, with one it heard.
  std::ofstream(kept, std::ios::binary | std::ios::trunc) << "10.0.0.9:9100\n";
  ASSERT_EQ(SendToSink(LoopbackTcpSink(second.port()), "kitchen", "two", {},
                       AmpleTimes())
                .status,
            SinkStatus::kSent);
  const std::string now = ReadFile(kept);
  EXPECT_EQ(now.find(line(first)), std::string::npos) << now;
  EXPECT_NE(now.find(line(second)), std::string::npos) << now;
  EXPECT_NE(now.find("10.0.0.9:9100\n"), std::string::npos) << now;
}

TEST(SendToSinkTest, ReportsEveryFailureAsNotSent) {
  const fs::path folder = NewTempFolder();
  struct Case {
    const char* why;
    PrintSink sink;
    SinkStatus want;
  };
  const Case cases[] = {
      {"a device that refuses the bytes",
       {SinkKind::kDevice, "/dev/full", "", 0},
       SinkStatus::kFailed},
      {"a device that is not there",
       {SinkKind::kDevice, (folder / "lp0").string(), "", 0},
       SinkStatus::kNotConnected},
      {"a folder that is not there",
       {SinkKind::kFolder, (folder / "missing").string(), "", 0},
       SinkStatus::kNotConnected},
      {"a printer that does not listen",
       {SinkKind::kTcp, "127.0.0.1", "", ClosedLoopbackPort()},
       SinkStatus::kNotConnected},
      {"a CUPS server that does not answer",
       {SinkKind::kCups, "pxqt", "127.0.0.1", ClosedLoopbackPort()},
       SinkStatus::kNotConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const SinkResult result = SendToSink(c.sink, "lmra bill cash", kJob);
    EXPECT_EQ(result.status, c.want);
    EXPECT_FALSE(result.detail.empty());
  }
  // Nothing was created in place of the missing device.
  EXPECT_FALSE(fs::exists(folder / "lp0"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::print
