/*
 * Tests how a share name is split into its computer, and that PrinterReachable probes only a
 * shared printer's computer. A fake TCP printer stands for an answering computer and a closed
 * loopback port for a silent one.
 */
#include "platform/print/printer_reach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/print/tcp_printer_fake.h"

namespace platform::print {
namespace {

TEST(SharedPrinterHostTest, TakesTheComputerOfAShareName) {
  struct Case {
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"\\\\COUNTER2\\pxqt", "COUNTER2"},
      {"\\\\192.168.1.12\\PXQT", "192.168.1.12"},
      {"pxqt", std::nullopt},
      {"\\\\\\pxqt", std::nullopt},    // no host
      {"\\\\COUNTER2", std::nullopt},  // no printer part
      {"\\\\COUNTER2\\", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SharedPrinterHost(c.name), c.want);
  }
}

TEST(PrinterReachableTest, AsksOnlyTheComputerOfASharedPrinter) {
  FakeTcpPrinter share_computer;  // stands for a computer that shares files
  const ProbeOptions answering{share_computer.port(),
                               std::chrono::milliseconds(1000)};
  const ProbeOptions silent{ClosedLoopbackPort(),
                            std::chrono::milliseconds(1000)};
  struct Case {
    const char* name;
    const ProbeOptions* probe;
    bool want;
  };
  // Local names get the silent probe, so a true result shows nobody was asked. The bad-host,
  // ";reboot" and no-host names get the answering probe, so a false result shows they were turned
  // away before any connection.
  const Case cases[] = {
      {"pxqt", &silent, true},  // local: nobody is asked
      {"PXQT", &silent, true},  // in any case
      {"\\\\127.0.0.1\\pxqt", &answering, true},
      {"\\\\127.0.0.1\\pxqt", &silent, false},  // refused at once
      {"\\\\bad host\\pxqt", &answering, false},
      {"\\\\127.0.0.1;reboot\\pxqt", &answering, false},
      {"\\\\\\pxqt", &answering, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrinterReachable(c.name, *c.probe), c.want);
  }
}

}  // namespace
}  // namespace platform::print
