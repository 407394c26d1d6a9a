/*
 * Tests TICCardOpt against SimulatedIcReader, which holds a MemoryCard and is built with one port
 * name and one reader key. Each test builds a card with TestCard and runs the operation to its end
 * with Resume and Wait under CardTiming::None. It then checks the success flag, the status text,
 * the outcome and the balance bytes left on the card.
 */
#include "platform/card/ic_card_opt.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/card/memory_card_sim.h"

namespace platform::card {
namespace {

// Matches the key every SimulatedIcReader here is built with, except in the wrong-key test.
constexpr char kKey[] = "1234";

// The security-code text and card.psc hold the same three bytes, so PscBytes of the text is
// expected to pass Verify; the balance is stored right-aligned, as a debit writes it.
MemoryCard TestCard(const char* card_no = "000123") {
  MemoryCard card;
  card.SetText(kIcShopCode.offset, kIcShopCode.length, "SHOP01");
  card.SetText(kIcBranchId.offset, kIcBranchId.length, "B00001");
  card.SetText(kIcCardNo.offset, kIcCardNo.length, card_no);
  card.SetText(kIcMemberName.offset, kIcMemberName.length, "  ZHANG SAN");
  card.SetText(kIcPsc.offset, kIcPsc.length, "A1B2C3");
  card.SetText(kIcBalance.offset, kIcBalance.length, "     100.5");
  card.psc = {0xA1, 0xB2, 0xC3};
  return card;
}

IcCardJob Job(IcCardMode mode) {
  IcCardJob job;
  job.mode = static_cast<int>(mode);
  job.port_name = "COM1";
  job.reader_key = kKey;
  return job;
}

IcCardJob DebitJob() {
  IcCardJob job = Job(IcCardMode::kDebit);
  job.card_no = "000123";
  // Matches the trimmed balance text TestCard stores, so an unchanged card passes the debit's
  // comparison.
  job.balance = "100.5";
  job.new_balance = "12.5";
  return job;
}

std::string BalanceOnCard(const SimulatedIcReader& reader) {
  return reader.card().Text(kIcBalance.offset, kIcBalance.length);
}

TEST(TICCardOptTest, NoReadWithoutAUsableCard) {
  struct Case {
    const char* port;
    bool inserted;
    bool wrong_way;
    const char* status;
  };
  // COM2 against a reader built for COM1 fails at Open; the other two cases reach Present with the
  // card put in the wrong way or with none at all.
  const Case cases[] = {
      {"COM2", true, false, "打开端口失败，请检查设备及端口设置！"},
      {"COM1", true, true, "芯片的位置或方向不对,请插入重读."},
      {"COM1", false, false, "请插入卡,重新读取!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SimulatedIcReader reader("COM1", kKey);
    if (c.inserted) reader.InsertCard(TestCard(), c.wrong_way);
    IcCardJob job = Job(IcCardMode::kRead);
    job.port_name = c.port;
    TICCardOpt read(reader, job, CardTiming::None());
    read.Resume();
    read.Wait();
    EXPECT_TRUE(read.finished());
    EXPECT_FALSE(read.success());
    EXPECT_EQ(read.status_text(), c.status);
    EXPECT_TRUE(read.outcome().fields.empty());
    EXPECT_FALSE(reader.is_open());
  }
}

TEST(TICCardOptTest, ReadHandsOverEveryFieldTrimmed) {
  SimulatedIcReader reader("COM1", kKey);
  MemoryCard card = TestCard();
  // The phone text "138" ends at the 0 byte after it, so the rest of the 20-byte field is ignored.
  card.memory[kIcPhone.offset + 3] = 0;  // a text ends at its first byte 0
  card.SetText(kIcPhone.offset, 3, "138");
  reader.InsertCard(card);
  TICCardOpt read(reader, Job(IcCardMode::kRead), CardTiming::None());
  read.Resume();
  read.Wait();
  ASSERT_TRUE(read.success()) << read.status_text();
  EXPECT_EQ(read.status_text(), "操作成功.");
  const IcCardOutcome outcome = read.outcome();
  // All 11 fields of kIcReadOrder, each under its own offset.
  EXPECT_EQ(outcome.fields.size(), std::size(kIcReadOrder));
  EXPECT_EQ(outcome.fields.at(kIcShopCode.offset), "SHOP01");
  EXPECT_EQ(outcome.fields.at(kIcMemberName.offset), "ZHANG SAN");
  EXPECT_EQ(outcome.fields.at(kIcPhone.offset), "138");
  EXPECT_EQ(outcome.fields.at(kIcBalance.offset), "100.5");
}

TEST(TICCardOptTest, AFieldTheCallerRefusesEndsTheRead) {
  SimulatedIcReader reader("COM1", kKey);
  reader.InsertCard(TestCard());
  IcCardJob job = Job(IcCardMode::kRead);
  job.check_field = [](const IcField& field,
                       std::string_view text) -> std::optional<std::string> {
    // The card's shop code is "SHOP01", so the very first field is refused and no field is stored.
    if (field.offset == kIcShopCode.offset && text != "OTHER") {
      return "非本店用卡!";
    }
    return std::nullopt;
  };
  TICCardOpt read(reader, job, CardTiming::None());
  read.Resume();
  read.Wait();
  EXPECT_FALSE(read.success());
  EXPECT_EQ(read.status_text(), "非本店用卡!");
  EXPECT_TRUE(read.outcome().fields.empty());
}

TEST(TICCardOptTest, ReadWithAWrongReaderKeyFails) {
  // The reader is built with a key other than the job's kKey, and the test expects the first field
  // read to fail.
  SimulatedIcReader reader("COM1", "9999");
  reader.InsertCard(TestCard());
  TICCardOpt read(reader, Job(IcCardMode::kRead), CardTiming::None());
  read.Resume();
  read.Wait();
  EXPECT_FALSE(read.success());
  EXPECT_EQ(read.status_text(), "读卡错误,重新读取!");
}

TEST(TICCardOptTest, Debit) {
  struct Case {
    const char* name;
    std::function<void(SimulatedIcReader&, IcCardJob&)> setup;
    bool success;
    const char* status;
    BalanceStands stands;
    const char* balance_after;
  };
  const Case cases[] = {
      // The new balance right-aligned in its 10 bytes.
      {"plain", [](SimulatedIcReader&, IcCardJob&) {}, true, "操作成功.",
       BalanceStands::kNew, "      12.5"},
      {"other card",
       [](SimulatedIcReader& reader, IcCardJob&) {
         // Card number 000999 against the job's 000123 stops the debit before the balance is read.
         reader.InsertCard(TestCard("000999"));
       },
       false, "请插入卡 000123 !", BalanceStands::kOld, "     100.5"},
      {"balance changed",
       [](SimulatedIcReader&, IcCardJob& job) { job.balance = "200"; }, false,
       "卡 000123 金额发生改变,请重新读取!", BalanceStands::kOld, "     100.5"},
      {"security code refused",
       [](SimulatedIcReader& reader, IcCardJob&) {
         MemoryCard card = TestCard();
         // Only the code the card accepts changes; the text at kIcPsc still reads A1B2C3, so
         // Verify is expected to refuse it.
         card.psc = {1, 2, 3};
         reader.InsertCard(card);
       },
       false, "密码验证失败!", BalanceStands::kOld, "     100.5"},
      {"write failing then passing",
       [](SimulatedIcReader& reader, IcCardJob&) { reader.FailWrites(2); },
       true, "操作成功.", BalanceStands::kNew, "      12.5"},
      {"write failing three times",
       [](SimulatedIcReader& reader, IcCardJob&) { reader.FailWrites(3); },
       false, "写卡错误,重新操作!", BalanceStands::kOld, "     100.5"},
      // Over its 10 bytes it would run into the next field.
      {"text over ten bytes",
       [](SimulatedIcReader&, IcCardJob& job) {
         // Eleven bytes against the field's ten: refused before any write, so the outcome keeps
         // its default kOld.
         job.new_balance = "12345678.55";
       },
       false, "写卡错误,重新操作!", BalanceStands::kOld, "     100.5"},
      {"retry finding the debit written",
       [](SimulatedIcReader& reader, IcCardJob& job) {
         MemoryCard card = TestCard();
         // The card already holds the new balance, which differs from job.balance; accept_written
         // makes that a success with no write.
         card.SetText(kIcBalance.offset, kIcBalance.length, "      12.5");
         reader.InsertCard(card);
         job.accept_written = true;
       },
       true, "操作成功.", BalanceStands::kNew, "      12.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedIcReader reader("COM1", kKey);
    // Every case starts from a fresh reader and card, so failure counts and cards do not carry
    // over between cases.
    reader.InsertCard(TestCard());
    IcCardJob job = DebitJob();
    c.setup(reader, job);
    TICCardOpt debit(reader, job, CardTiming::None());
    debit.Resume();
    debit.Wait();
    EXPECT_EQ(debit.success(), c.success);
    EXPECT_EQ(debit.status_text(), c.status);
    EXPECT_EQ(debit.outcome().balance, c.stands);
    EXPECT_EQ(BalanceOnCard(reader), c.balance_after);
    // However the writes fail, the loop is expected never to write more than kIcWriteAttempts
    // times.
    EXPECT_LE(reader.write_calls(), kIcWriteAttempts);
  }
}

}  // namespace
}  // namespace platform::card
