/*
 * Exercises Ttxtreport against a fresh temporary folder per test. Each test writes zqkvr.ini
 * there, builds a report with two fixed lines, prints, and reads back what arrived. Depending on
 * the settings, the bytes land in a "folder:" route's numbered .prn files, a fake TCP printer, a
 * plain file standing for the LPT1 device, or the fake prompts. Because every case rewrites the
 * whole settings file, no setting carries over from an earlier case.
 */
#include "gateway/print/txt_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/print/tcp_printer_fake.h"
#include "platform/prompt/prompts_fake.h"
#include "platform/text/cp936.h"

namespace gateway::print {
namespace {

namespace fs = std::filesystem;

class TtxtreportTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so `pattern` holds the created
    // folder's name afterwards; a unique folder keeps one test's jobs out of another's.
    std::string pattern = (fs::path(testing::TempDir()) / "txt-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A folder route must point at an existing folder (the "folder:gone" case below is refused),
    // so the usual job folder is made up front.
    fs::create_directory(dir_ / "jobs");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Settings(const std::string& text) const {
    // Replaces the whole settings file; binary mode keeps the "\r\n" line ends exactly as written.
    std::ofstream(dir_ / "zqkvr.ini", std::ios::binary) << text;
  }
  Ttxtreport Report() {
    Ttxtreport report(dir_ / "zqkvr.ini", prompts_);
    // The second line carries raw ESC ! 0x10 bytes before its text, to show that command bytes
    // inside a line pass through to every output unchanged.
    report.Lines = {platform::text::ToGbk("扫码支付"),
                    platform::text::GbkText("\x1b!\x10"
                                            "12.50")};
    return report;
  }
  std::string File(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }
  // With a fresh jobs folder, the first job of a test is expected under this name.
  std::string Job(const char* name = "000001.prn") const {
    return File(dir_ / "jobs" / name);
  }

  // The expected bytes of the two lines of Report(), each closed by CR LF, before the cut or feed.
  const std::string lines_ = platform::text::ToGbk("扫码支付").bytes() +
                             "\r\n\x1b!\x10"
                             "12.50\r\n";
  fs::path dir_;
  platform::prompt::FakePrompts prompts_;
};

TEST_F(TtxtreportTest, EndsTheTicketWithTheCutOrTheFeed) {
  struct Case {
    const char* front;
    std::string print;
    std::string text;  // GetPrintText
  };
  // Print adds row + 1 CR LFs with row defaulting to 2 (three in all); GetPrintText starts with CR
  // LF and defaults row to 0 (one more). row=-1 adds none, because the loop runs while i <= row.
  // With cut=YES, row is ignored.
  const Case cases[] = {
      // Without settings: two more lines when printing, none for the text.
      {"", lines_ + "\r\n\r\n\r\n", "\r\n" + lines_ + "\r\n"},
      {"row=0\r\n", lines_ + "\r\n", "\r\n" + lines_ + "\r\n"},
      {"row=-1\r\n", lines_, "\r\n" + lines_},
      {"cut=YES\r\nrow=5\r\n", lines_ + "\x1dV\x42\x0e",
       "\r\n" + lines_ + "\x1dV\x42\x0e"},
      // Only exactly YES cuts.
      {"cut=yes\r\n", lines_ + "\r\n\r\n\r\n", "\r\n" + lines_ + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    // Recreated for each case, so each case's job is again the first one, 000001.prn.
    fs::remove_all(dir_ / "jobs");
    fs::create_directory(dir_ / "jobs");
    Settings(std::string("[front]\r\n") + c.front +
             "[Printers]\r\n*=folder:jobs\r\n");
    Ttxtreport report = Report();
    // GetPrintText sends nothing, so after Print the folder still holds exactly one job.
    EXPECT_EQ(report.GetPrintText(), c.text);
    EXPECT_EQ(report.Print(false), c.print);
    EXPECT_EQ(Job(), c.print);
  }
}

TEST_F(TtxtreportTest, TheDrawerAloneIsItsPulse) {
  Settings("[Printers]\r\n*=folder:jobs\r\n");
  EXPECT_EQ(Report().Print(true), std::string("\x1b\x70\x30\x19\xfa"));
  EXPECT_EQ(Job(), std::string("\x1b\x70\x30\x19\xfa"));
}

TEST_F(TtxtreportTest, SpoolerNamesGoTheirRoutes) {
  // Mode 4 goes through the routes; "Front" reaches the "front" route although the case differs,
  // and not the "*" route.
  Settings(
      "[front]\r\noutput=4\r\n[BillPrn]\r\nPrinter=Front\r\n"
      "[Printers]\r\nfront=folder:jobs\r\n*=folder:elsewhere\r\n");
  fs::create_directory(dir_ / "elsewhere");
  Ttxtreport report = Report();
  report.Print(false);
  EXPECT_EQ(Job(), lines_ + "\r\n\r\n\r\n");
  // The caller's own mode and printer win over the settings; an empty name
  // is the default printer.
  report.OutputMode = 1;
  // OutputMode above 0 makes SendToPrinter ignore [front] output and [BillPrn] Printer; the empty
  // name then takes the "*" route to "elsewhere".
  report.PrinterName = "";
  report.Print(true);
  EXPECT_EQ(File(dir_ / "elsewhere" / "000001.prn"), std::string(kDrawerPulse));
}

// The program folder's printer routes (SystemSet/handSet.ini [Printers])
// come before the gateway's own [Printers].
TEST_F(TtxtreportTest, TheFolderPrinterRoutesComeFirst) {
  Settings(
      "[BillPrn]\r\nPrinter=front\r\n[Printers]\r\n*=folder:elsewhere\r\n");
  // Once handSet.ini with [Printers] exists in SystemSet, the gateway's own [Printers] is not used
  // at all, so its "*" route to "elsewhere" gets nothing.
  fs::create_directories(dir_ / "SystemSet");
  std::ofstream(dir_ / "SystemSet" / "handSet.ini", std::ios::binary)
      << "[HandSetInfo]\r\nStartWait=0\r\n[Printers]\r\nfront=folder:jobs\r\n";
  fs::create_directory(dir_ / "elsewhere");
  Report().Print(false);
  EXPECT_EQ(Job(), lines_ + "\r\n\r\n\r\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(TtxtreportTest, ADottedAddressIsANetworkPrinter) {
  // The name carries ":port", which IsDottedIPv4 rejects, so mode 3 has to be set explicitly here.
  platform::print::FakeTcpPrinter printer;
  Settings("[front]\r\ncut=YES\r\n");
  Ttxtreport report = Report();
  report.OutputMode = 3;
  report.PrinterName = "127.0.0.1:" + std::to_string(printer.port());
  report.Print(false);
  EXPECT_EQ(printer.WaitForJob(), lines_ + "\x1dV\x42\x0e");

  // Four dotted numbers send to port 9100 of that address whatever the mode.
  const std::uint16_t closed = platform::print::ClosedLoopbackPort();
  Settings("[front]\r\noutput=1\r\n[BillPrn]\r\nPrinter=127.0.0.1\r\n");
  try {
    Report().Print(false);
    if (closed != 9100) ADD_FAILURE() << "printed to 127.0.0.1:9100";
  } catch (const TicketPrintError& error) {
    // The message names the printer as configured, without the port; the detail names port 9100,
    // the default one added for a bare address.
    EXPECT_STREQ(error.what(), "打开打印机失败 127.0.0.1");
    EXPECT_NE(error.detail().find("9100"), std::string::npos) << error.detail();
  }
  // Only the first job reached the fake printer, so the bare dotted address was not sent to its
  // port.
  EXPECT_EQ(printer.connections(), 1);
}

TEST_F(TtxtreportTest, Lpt1IsADeviceFile) {
  // An ordinary empty file stands in for the device; the sink writes into it but, as the second
  // half shows, does not create one that is missing.
  std::ofstream(dir_ / "lp0").close();  // a device that exists
  Settings("[front]\r\noutput=2\r\n[BillPrn]\r\nLPT1=" +
           (dir_ / "lp0").string() + "\r\n");
  Report().Print(true);
  EXPECT_EQ(File(dir_ / "lp0"), std::string(kDrawerPulse));
  // A device that is not there is not created.
  Settings("[front]\r\noutput=0\r\n[BillPrn]\r\nLPT1=" +
           (dir_ / "lp9").string() + "\r\n");
  EXPECT_THROW(Report().Print(true), TicketPrintError);
  EXPECT_FALSE(fs::exists(dir_ / "lp9"));
}

TEST_F(TtxtreportTest, MessageBoxModeAndModesThatPrintNothing) {
  Settings("[front]\r\noutput=5\r\n");
  Report().Print(false);
  ASSERT_EQ(prompts_.infos().size(), 1u);
  // Mode 5 shows the text converted from GBK to UTF-8, with the default row of 2 giving three
  // closing CR LFs.
  EXPECT_EQ(prompts_.infos()[0],
            "扫码支付\r\n\x1b!\x10"
            "12.50\r\n\r\n\r\n\r\n");
  // Mode 7 is not one of the known modes: nothing is written and no error is thrown.
  Settings("[front]\r\noutput=7\r\n[Printers]\r\n*=folder:jobs\r\n");
  Report().Print(false);
  EXPECT_TRUE(fs::is_empty(dir_ / "jobs"));
}

TEST_F(TtxtreportTest, RefusesPrintersThatCannotBeOpened) {
  struct Case {
    const char* settings;
    const char* message;
  };
  // Four ways of failing to open a printer: a route to a folder that does not exist, a name with
  // no route, an address that does not parse in mode 3, and a route whose value names no kind of
  // sink.
  const Case cases[] = {
      {"[BillPrn]\r\nPrinter=front\r\n[Printers]\r\nfront=folder:gone\r\n",
       "打开打印机失败 front"},
      {"[BillPrn]\r\nPrinter=my printer\r\n", "打开打印机失败 my printer"},
      {"[front]\r\noutput=3\r\n[BillPrn]\r\nPrinter=a;b\r\n",
       "打开打印机失败 a;b"},
      {"[BillPrn]\r\nPrinter=front\r\n[Printers]\r\nfront=nowhere\r\n",
       "打开打印机失败 front"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    try {
      Report().Print(false);
      ADD_FAILURE() << "printed";
    } catch (const TicketPrintError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(IsDottedIPv4Test, FourDottedNumbersOnly) {
  EXPECT_TRUE(IsDottedIPv4("192.168.1.20"));
  EXPECT_TRUE(IsDottedIPv4("127.0.0.1"));
  // inet_pton with AF_INET takes only four dotted decimal parts of at most 255 each, so short
  // forms, ports, IPv6 and leading blanks all fail.
  for (const char* text : {"", "192.168.1", "192.168.1.256", "pxqt", "::1",
                           "127.0.0.1:9100", " 127.0.0.1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(IsDottedIPv4(text));
  }
}

}  // namespace
}  // namespace gateway::print
