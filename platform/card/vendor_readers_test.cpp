/*
 * Tests the vendor-library card readers. A folder without the libraries gives a failure whose
 * reason names the missing library. With the fixture libraries, an RF reader and an IC reader each
 * read a card through TCardReadOpt or TICCardOpt, then debit it with a second job built from what
 * was read. Each operation is started with Resume and joined with Wait before its success, status
 * text and outcome are read.
 */
#include "platform/card/vendor_readers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/card/card_read_opt.h"
#include "platform/card/ic_card_opt.h"
#include "tests/build_tree.h"

namespace platform::card {
namespace {

// The folder that QV_CARD_FIXTURE_DIR names. Both loaders must find their fixture library here for
// the read and debit cases to pass.
const std::filesystem::path kFixtureDir = QV_CARD_FIXTURE_DIR;

TEST(VendorReadersTest, AMissingLibraryIsAReasonNotACrash) {
  // The folder joined below is never created, so neither library path can exist, and each loader
  // must return a failure rather than crash.
  const std::filesystem::path empty = std::filesystem::temp_directory_path();
  const auto rf = LoadRfReaderLibrary(empty / "no-such-folder");
  ASSERT_FALSE(rf.ok());
  // On failure the full reason is printed, so a wrong wording shows at once.
  EXPECT_NE(rf.reason().find("mwrf32"), std::string::npos) << rf.reason();
  const auto ic = LoadIcReaderLibrary(empty / "no-such-folder");
  ASSERT_FALSE(ic.ok());
  EXPECT_NE(ic.reason().find("Crwicc"), std::string::npos) << ic.reason();
}

TEST(VendorReadersTest, RfReadAndDebitThroughTheLibrary) {
  auto reader = LoadRfReaderLibrary(kFixtureDir);
  ASSERT_TRUE(reader.ok()) << reader.reason();
  RfCardJob job;
  job.mode = static_cast<int>(RfCardMode::kRead);
  job.port = 1;
  job.sector_keys.fill("FFFFFFFFFFFF");
  TCardReadOpt read(**reader, job, CardTiming::None());
  read.Resume();
  read.Wait();
  ASSERT_TRUE(read.success()) << read.status_text();
  const RfCardOutcome outcome = read.outcome();
  EXPECT_EQ(outcome.serial, 0xCAFEu);
  EXPECT_EQ(outcome.blocks.at(4), "000123ZHANG     ");
  EXPECT_EQ(outcome.blocks.at(18), "00112233445566778899AABBCCDDEEFF");

  // The debit reuses the read job. It changes the mode and carries the serial and balance block
  // just read, with the new balance block to write.
  job.mode = static_cast<int>(RfCardMode::kDebit);
  job.card_serial = outcome.serial;
  job.balance_hex = outcome.blocks.at(18);
  job.new_balance_hex = "0000000000000000000000000000ABCD";
  TCardReadOpt debit(**reader, job, CardTiming::None());
  debit.Resume();
  debit.Wait();
  EXPECT_TRUE(debit.success()) << debit.status_text();
  // A successful debit must report that the new balance stands on the card.
  EXPECT_EQ(debit.outcome().balance, BalanceStands::kNew);
}

TEST(VendorReadersTest, IcReadAndDebitThroughTheLibrary) {
  auto reader = LoadIcReaderLibrary(kFixtureDir);
  ASSERT_TRUE(reader.ok()) << reader.reason();
  IcCardJob job;
  job.mode = static_cast<int>(IcCardMode::kRead);
  job.reader_key = "1234";
  TICCardOpt read(**reader, job, CardTiming::None());
  read.Resume();
  read.Wait();
  ASSERT_TRUE(read.success()) << read.status_text();
  const IcCardOutcome outcome = read.outcome();
  // Outcome fields are keyed by each field constant's offset, so kIcCardNo.offset selects the card
  // number.
  EXPECT_EQ(outcome.fields.at(kIcCardNo.offset), "000123");
  EXPECT_EQ(outcome.fields.at(kIcBalance.offset), "50.5");

  job.mode = static_cast<int>(IcCardMode::kDebit);
  job.card_no = "000123";
  job.balance = "50.5";
  job.new_balance = "40";
  TICCardOpt debit(**reader, job, CardTiming::None());
  debit.Resume();
  debit.Wait();
  EXPECT_TRUE(debit.success()) << debit.status_text();
}

}  // namespace
}  // namespace platform::card
