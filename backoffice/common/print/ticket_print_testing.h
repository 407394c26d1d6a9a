// The fixture both ticket print tests (PrintPayBills, PrintCollectBills)
// start from: the demo restaurant on each backend, its program folder with
// an empty SystemSet\LocalSysInfo.ini and a print folder prints/, and the
// folder sinks and jobs the tests read back. Tests only (GoogleTest); the
// test's thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/print/ticket_printer.h"
#include "backoffice/common/print/ticket_test_support.h"
#include "platform/db/connection.h"
#include "platform/print/printer_map.h"
#include "platform/print/tcp_printer_fake.h"
#include "platform/text/cp936.h"

namespace backoffice::common::testing {

// The GBK bytes of `utf8`.
inline std::string GbkBytes(const std::string& utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

class TicketPrintTest : public ::testing::TestWithParam<platform::db::Backend> {
 protected:
  // Skips the test when its backend is not there; a derived SetUp returns
  // too when IsSkipped().
  void SetUp() override {
    db_ = DemoDatabase::Make(GetParam());
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
    conn_.emplace(db_->Open());
    std::filesystem::create_directories(db_->dir() / "prints");
    std::filesystem::create_directories(db_->dir() / "SystemSet");
    Settings("");
  }

  platform::db::Connection& conn() { return *conn_; }
  // LocalSysInfo.ini holds `utf8` (written in GBK).
  void Settings(const std::string& utf8) const {
    std::ofstream(db_->dir() / "SystemSet" / "LocalSysInfo.ini",
                  std::ios::binary)
        << GbkBytes(utf8);
  }

  // A sink that prints into the folder `name` of the program folder.
  platform::print::PrintSink Folder(const char* name) const {
    return {platform::print::SinkKind::kFolder, (db_->dir() / name).string(),
            "", 0};
  }
  // A printer whose every printer prints into prints/.
  TicketPrinter FolderPrinter() const {
    platform::print::PrinterMap map;
    map.Set("*", Folder("prints"));
    return TicketPrinter(std::move(map));
  }
  // Counter `computer_id` becomes the computer 127.0.0.1, whose share
  // \\127.0.0.1\pxqt is a loopback port nothing listens on: a printer that
  // waits a second for that share and finds no answer.
  TicketPrinter SilentSharePrinter(int computer_id) {
    conn().Execute(
        "UPDATE H_S_CounterComputer SET Computer_Name = '127.0.0.1' WHERE "
        "Computer_ID = ?",
        {computer_id});
    const std::uint16_t silent = platform::print::ClosedLoopbackPort();
    platform::print::PrinterMap map;
    map.Set("\\\\127.0.0.1\\pxqt",
            {platform::print::SinkKind::kTcp, "127.0.0.1", "", silent});
    return TicketPrinter(std::move(map),
                         {silent, std::chrono::milliseconds(1000)});
  }

  // The jobs printed into `folder`, oldest first.
  std::vector<std::string> Jobs(const char* folder = "prints") const {
    return FolderJobs(db_->dir() / folder);
  }

  std::unique_ptr<DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
};

}  // namespace backoffice::common::testing
