/*
 * Tests TCardReadOpt, the RF card operation, against SimulatedRfReader. Each test places a
 * MifareCard built by TestCard, starts the thread with Resume and waits with Wait. It then checks
 * the success flag, the status text, the outcome's blocks or balance state, and what the simulated
 * reader recorded: open and write calls, beeps, and the card's blocks afterwards. CardTiming::None
 * removes every pause, so no test sleeps.
 */
#include "platform/card/card_read_opt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/card/mifare_card_sim.h"

namespace platform::card {
namespace {

// The port the simulated reader answers on; a job on any other port cannot open it.
constexpr int kPort = 2;
constexpr char kOldBalance[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kNewBalance[] = "FFEEDDCCBBAA99887766554433221100";

// Sector keys are twelve copies of one letter per sector, e.g. sector 2 gives "CCCCCCCCCCCC", so
// card and job agree unless a test changes one side.
std::string SectorKey(int sector) {
  return std::string(12, static_cast<char>('A' + sector));
}

// Fills all 16 sector keys, though a job carries only kRfSectorsRead of them; block 18 holds the
// balance that debit jobs compare and rewrite.
MifareCard TestCard(std::uint32_t serial = 0x12345678) {
  MifareCard card;
  card.serial = serial;
  for (int sector = 0; sector < 16; ++sector) {
    card.sector_keys[sector] = SectorKey(sector);
  }
  card.SetBlock(1, "SHOP01");
  card.SetBlock(2, "      B00001");
  card.SetBlock(4, "000123ZHANG");
  card.SetBlock(6, "13800000000");
  card.SetBlockHex(18, kOldBalance);
  return card;
}

RfCardJob Job(RfCardMode mode, int port = kPort) {
  RfCardJob job;
  job.mode = static_cast<int>(mode);
  job.port = port;
  for (int sector = 0; sector < kRfSectorsRead; ++sector) {
    job.sector_keys[sector] = SectorKey(sector);
  }
  return job;
}

// Serial and old balance match TestCard, so an unchanged card passes the debit's checks and only a
// case's setup makes it fail.
RfCardJob DebitJob(std::uint32_t serial = 0x12345678) {
  RfCardJob job = Job(RfCardMode::kDebit);
  job.card_serial = serial;
  job.balance_hex = kOldBalance;
  job.new_balance_hex = kNewBalance;
  return job;
}

// Waits, with a generous deadline, until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  // Busy-waits with yield rather than sleeping; the one-minute deadline only turns a hang into a
  // test failure.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(TCardReadOptTest, WrongPortFailsAfterSixAttempts) {
  SimulatedRfReader reader(kPort);
  reader.PlaceCard(TestCard());
  // Port 3 against a reader on port 2: the expected six open calls pin down the retry count.
  TCardReadOpt read(reader, Job(RfCardMode::kRead, 3), CardTiming::None());
  read.Resume();
  read.Wait();
  EXPECT_TRUE(read.finished());
  EXPECT_FALSE(read.success());
  EXPECT_EQ(read.status_text(), "打开端口失败，请检查设备及端口设置！");
  EXPECT_EQ(reader.open_calls(), 6);
  EXPECT_TRUE(reader.beeps().empty());  // no reader to beep with
}

TEST(TCardReadOptTest, ReadHandsOverTheBlocksOfSectorsZeroToFour) {
  SimulatedRfReader reader(kPort);
  reader.PlaceCard(TestCard());
  TCardReadOpt read(reader, Job(RfCardMode::kRead), CardTiming::None());
  read.Resume();
  read.Wait();
  ASSERT_TRUE(read.success()) << read.status_text();
  EXPECT_EQ(read.status_text(), "操作成功.");
  const RfCardOutcome outcome = read.outcome();
  EXPECT_EQ(outcome.serial, 0x12345678u);
  // Blocks 3, 7 and 11 are the key blocks of sectors 0 to 2; the read skips them, as the check of
  // block 3 below expects.
  for (const int block : {1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) {
    ASSERT_EQ(outcome.blocks.count(block), 1u) << block;
    EXPECT_EQ(outcome.blocks.at(block).size(), 16u) << block;
  }
  EXPECT_EQ(outcome.blocks.at(4), "000123ZHANG     ");
  EXPECT_EQ(outcome.blocks.at(18), kOldBalance);
  EXPECT_EQ(outcome.blocks.count(3), 0u);  // key blocks stay unread
  EXPECT_EQ(reader.beeps(), std::vector<int>{10});
  EXPECT_FALSE(reader.is_open());
}

TEST(TCardReadOptTest, ReadWaitsForACardUntilOneArrivesOrCancel) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    SimulatedRfReader reader(kPort);
    TCardReadOpt read(reader, Job(RfCardMode::kRead), CardTiming::None());
    read.Resume();
    // The read keeps waiting for a card and shows its waiting text; only then does the test cancel
    // or place the card, so both paths are reached while the thread waits.
    ASSERT_TRUE(
        Eventually([&] { return read.status_text() == "请将卡放于工作区."; }));
    if (cancel) {
      read.Cancel();
    } else {
      reader.PlaceCard(TestCard());
    }
    read.Wait();
    EXPECT_EQ(read.success(), !cancel);
    // A cancelled read ends quietly: no failure beep.
    EXPECT_EQ(reader.beeps(),
              cancel ? std::vector<int>{} : std::vector<int>{10});
  }
}

TEST(TCardReadOptTest, ABlockTheCallerRefusesEndsTheRead) {
  SimulatedRfReader reader(kPort);
  reader.PlaceCard(TestCard());
  RfCardJob job = Job(RfCardMode::kRead);
  // Refusing block 1, the first block read, is expected to leave outcome.blocks empty, the refusal
  // text as status and a single beep of 15.
  job.check_block = [](int block,
                       std::string_view) -> std::optional<std::string> {
    if (block == 1) return "非本店用卡.";
    return std::nullopt;
  };
  TCardReadOpt read(reader, job, CardTiming::None());
  read.Resume();
  read.Wait();
  EXPECT_FALSE(read.success());
  EXPECT_EQ(read.status_text(), "非本店用卡.");
  EXPECT_TRUE(read.outcome().blocks.empty());
  EXPECT_EQ(reader.beeps(), std::vector<int>{15});
}

TEST(TCardReadOptTest, ReadWithAWrongKeyFailsAuthentication) {
  SimulatedRfReader reader(kPort);
  MifareCard card = TestCard();
  // Only the card's key for sector 2 changes; the job still sends SectorKey(2), so authentication
  // of that sector fails.
  card.sector_keys[2] = "000000000000";
  reader.PlaceCard(card);
  TCardReadOpt read(reader, Job(RfCardMode::kRead), CardTiming::None());
  read.Resume();
  read.Wait();
  EXPECT_FALSE(read.success());
  EXPECT_EQ(read.status_text(), "密码验证错误.");
}

TEST(TCardReadOptTest, Debit) {
  struct Case {
    const char* name;
    std::function<void(SimulatedRfReader&, RfCardJob&)> setup;
    bool success;
    const char* status;
    BalanceStands stands;
    const char* block_after;
  };
  // Each case starts from a fresh reader holding TestCard and a DebitJob, then lets setup alter
  // the card, the reader or the job before the debit runs.
  const Case cases[] = {
      {"plain", [](SimulatedRfReader&, RfCardJob&) {}, true, "操作成功.",
       BalanceStands::kNew, kNewBalance},
      {"swapped card",
       [](SimulatedRfReader& reader, RfCardJob&) {
         reader.PlaceCard(TestCard(0x87654321));
       },
       false, "错误的卡.", BalanceStands::kOld, kOldBalance},
      {"balance changed by another terminal",
       [](SimulatedRfReader& reader, RfCardJob&) {
         MifareCard card = TestCard();
         // Block 18 no longer equals job.balance_hex, so nothing is written and the changed value
         // stays on the card.
         card.SetBlockHex(18, "0000000000000000000000000000000F");
         reader.PlaceCard(card);
       },
       false, "卡金额发生变化,请重新读卡.", BalanceStands::kOld,
       "0000000000000000000000000000000F"},
      {"write failing then passing",
       [](SimulatedRfReader& reader, RfCardJob&) { reader.FailWrites(2); },
       true, "操作成功.", BalanceStands::kNew, kNewBalance},
      {"write failing every attempt",
       [](SimulatedRfReader& reader, RfCardJob&) { reader.FailWrites(99); },
       false, "写卡失败,卡上余额未扣减,请重新操作.", BalanceStands::kOld,
       kOldBalance},
      // The write landed though it was never verified: the debit stands.
      {"verification failing every attempt",
       [](SimulatedRfReader& reader, RfCardJob&) { reader.FailChecks(99); },
       true, "操作成功.", BalanceStands::kNew, kNewBalance},
      {"card taken away as the write begins",
       [](SimulatedRfReader& reader, RfCardJob&) {
         // The card disappears as the write begins, so the balance cannot be read back: kUnknown,
         // with block 18 still old in the simulated card.
         reader.RemoveCardOnNextWrite();
       },
       false, "写卡未确认,请将卡放回读卡区后重新确定.", BalanceStands::kUnknown,
       kOldBalance},
      // A retry after an unconfirmed end finds the debit already on the card.
      {"retry finding the debit written",
       [](SimulatedRfReader& reader, RfCardJob& job) {
         MifareCard card = TestCard();
         card.SetBlockHex(18, kNewBalance);
         reader.PlaceCard(card);
         // With accept_written, a card already holding kNewBalance counts as debited, and success
         // is expected without another write.
         job.accept_written = true;
       },
       true, "操作成功.", BalanceStands::kNew, kNewBalance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedRfReader reader(kPort);
    reader.PlaceCard(TestCard());
    RfCardJob job = DebitJob();
    c.setup(reader, job);
    TCardReadOpt debit(reader, job, CardTiming::None());
    debit.Resume();
    debit.Wait();
    EXPECT_EQ(debit.success(), c.success);
    EXPECT_EQ(debit.status_text(), c.status);
    EXPECT_EQ(debit.outcome().balance, c.stands);
    // Block 18 afterwards shows whether the write landed, apart from what the outcome reports.
    EXPECT_EQ(reader.card().BlockHex(18), c.block_after);
    // The write loop is bounded.
    EXPECT_LE(reader.write_calls(), kRfWriteAttempts);
  }
}

}  // namespace
}  // namespace platform::card
