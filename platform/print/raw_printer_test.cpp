/*
 * Tests RawPrinter against a PrinterMap of folder, device, TCP, CUPS and refused routes, in a
 * fresh temporary program folder for each test. A local name prints straight through its route. A
 * share name (\\host\name) is sent only once the probe reaches its computer, unless its route is a
 * folder. Each failure gives printed false, a message naming the printer and a non-empty detail,
 * and Destination groups the names whose jobs reach one printer.
 */
#include "platform/print/raw_printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/files/app_dir.h"
#include "platform/print/tcp_printer_fake.h"

namespace platform::print {
namespace {

namespace fs = std::filesystem;

// Built from pieces with explicit lengths because the bytes hold a NUL, where a plain literal
// would end; the tests compare it whole against what each sink received.
const std::string kReceipt = std::string("\x1b@", 2) + "\xd0\xa1\xbc\xc6" +
                             std::string("\0\r\n\x1dV\x01", 6);

class RawPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "raw-XXXXXX");
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string,
    // and returns null on failure.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directory(folder_ / "jobs");
    // Where the sink keeps the printers that answer the status.
    app_dir_.emplace(folder_);
  }
  void TearDown() override {
    // The app folder is released before the folder under it is deleted.
    app_dir_.reset();
    fs::remove_all(folder_);
  }

  std::string Job(const char* file) const {
    std::ifstream in(folder_ / "jobs" / file, std::ios::binary);
    // Binary mode keeps the CR LF and NUL bytes as written; a job file that does not exist reads
    // as an empty string.
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }
  PrintSink Folder(const char* name) const {
    return {SinkKind::kFolder, (folder_ / name).string(), "", 0};
  }

  fs::path folder_;
  std::optional<files::ScopedAppDir> app_dir_;
  FakeTcpPrinter printer_;
  // Points the share probe at a loopback port nothing listens on, so every share whose route is
  // probed counts as unreachable.
  const ProbeOptions silent_probe_{ClosedLoopbackPort(),
                                   std::chrono::milliseconds(1000)};
};

TEST_F(RawPrinterTest, PrintsTheJobOnTheRoutedPrinter) {
  PrinterMap map;
  map.Set("pxqt", Folder("jobs"));
  map.Set("\\\\127.0.0.1\\pxqt",
          {SinkKind::kTcp, "127.0.0.1", "", printer_.port()});
  FakeTcpPrinter share_computer;
  // Here the probe targets a listening fake, so the share's computer answers and the job goes on
  // to printer_.
  RawPrinter counter(map, {share_computer.port(), std::chrono::seconds(1)});

  // Looked up as PXQT though routed as pxqt, so names match regardless of case; the folder's first
  // job lands in 000001.prn.
  const PrintOutcome local =
      counter.RawPrint("lmra bill cash", kReceipt, "PXQT");
  EXPECT_TRUE(local.printed) << local.detail;
  EXPECT_EQ(local.message, "");
  EXPECT_EQ(Job("000001.prn"), kReceipt);

  const PrintOutcome shared =
      counter.RawPrint("lmra bill cash", kReceipt, "\\\\127.0.0.1\\pxqt");
  EXPECT_TRUE(shared.printed) << shared.detail;
  EXPECT_EQ(printer_.WaitForJob(), kReceipt);
}

TEST_F(RawPrinterTest, ShareWhoseComputerDoesNotAnswerGetsNothing) {
  PrinterMap map;
  map.Set("\\\\127.0.0.1\\pxqt",
          {SinkKind::kTcp, "127.0.0.1", "", printer_.port()});
  RawPrinter counter(map, silent_probe_);
  const PrintOutcome outcome =
      counter.RawPrint("lmra bill cash", kReceipt, "\\\\127.0.0.1\\pxqt");
  EXPECT_FALSE(outcome.printed);
  EXPECT_EQ(outcome.message, "\\\\127.0.0.1\\pxqt 打印机未共享,错误代码 139 .");
  // The probe failed before any connection was made, so the printer itself never saw one.
  EXPECT_EQ(printer_.connections(), 0);
}

TEST_F(RawPrinterTest, EveryFailureIsReportedWithThePrinterName) {
  PrinterMap map;
  map.Set("pxqt", {SinkKind::kDevice, "/dev/full", "", 0});
  map.Set("bar", Folder("missing"));
  map.Set("counter", {SinkKind::kTcp, "127.0.0.1", "", ClosedLoopbackPort()});
  map.Set("office",
          {SinkKind::kCups, "pxqt", "127.0.0.1", ClosedLoopbackPort()});
  map.SetRefused("kitchen", "unknown print sink kind \"lpr\"");
  RawPrinter counter(map, silent_probe_);
  struct Case {
    const char* printer;
    const char* want;
  };
  // Each printer hits one failure: a write error, a missing folder, a closed TCP port, a CUPS
  // server on a closed port, an unreadable route, and a backslashed name that fails the share
  // probe.
  const Case cases[] = {
      {"pxqt", "pxqt 打印失败."},  // the write failed after the open
      {"bar", "bar 打印机未连接."},
      {"counter", "counter 打印机未连接."},
      {"office", "office 打印机未连接."},
      {"kitchen", "kitchen 打印机未连接."},  // its setting is unreadable
      {"a\\b", "a\\b 打印机未共享,错误代码 139 ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    const PrintOutcome outcome =
        counter.RawPrint("lmra bill cash", kReceipt, c.printer);
    EXPECT_FALSE(outcome.printed);
    EXPECT_EQ(outcome.message, c.want);
    EXPECT_FALSE(outcome.detail.empty());
  }
}

TEST_F(RawPrinterTest, FolderSinkStandsForTheWholeWayToASharedPrinter) {
  PrinterMap map;
  // With only a "*" route, the share below falls back to it.
  map.Set("*", Folder("jobs"));
  RawPrinter counter(map, silent_probe_);
  const PrintOutcome outcome =
      counter.RawPrint("lmra cash open", std::string("\x1bp\x00\x64\x64", 5),
                       "\\\\COUNTER2\\pxqt");
  // Printed although the silent probe would fail: a folder route skips the probe for shares.
  EXPECT_TRUE(outcome.printed) << outcome.message;
  EXPECT_EQ(Job("000001.prn"), std::string("\x1bp\x00\x64\x64", 5));
}

// The names routed to one printer share its destination, so that their
// jobs go one after the other; the other printers, and a name whose route
// cannot be read, are each their own.
TEST_F(RawPrinterTest, NamesRoutedToOnePrinterShareItsDestination) {
  PrinterMap map;
  map.Set("PXQT", LoopbackTcpSink(9100));
  map.Set("\\\\COUNTER2\\PXQT", LoopbackTcpSink(9100));
  map.Set("BAR", LoopbackTcpSink(9101));
  map.Set("LP", {SinkKind::kDevice, "/dev/usb/lp0", "", 0});
  map.Set("LP2", {SinkKind::kDevice, "/dev/usb/lp0", "", 0});
  map.SetRefused("BAD", "unreadable");
  map.Set("*", Folder("jobs"));
  const RawPrinter printer(map);
  // Share names also match case-insensitively, so both spellings reach the same port 9100 route.
  EXPECT_EQ(printer.Destination("PXQT"),
            printer.Destination("\\\\counter2\\pxqt"));
  EXPECT_NE(printer.Destination("PXQT"), printer.Destination("BAR"));
  // Two device routes to the same path share one destination.
  EXPECT_EQ(printer.Destination("LP"), printer.Destination("LP2"));
  EXPECT_EQ(printer.Destination("HOT"), printer.Destination("COLD"));  // "*"
  EXPECT_NE(printer.Destination("HOT"), printer.Destination("PXQT"));
  // The refused name stands alone, apart from both the fallback and every TCP route.
  EXPECT_NE(printer.Destination("BAD"), printer.Destination("HOT"));
  EXPECT_NE(printer.Destination("BAD"), printer.Destination("BAR"));
}

}  // namespace
}  // namespace platform::print
