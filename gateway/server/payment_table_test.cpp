/*
 * Checks the default table's layout byte by byte, and that writing it never replaces a file
 * already at the table's path.
 */
#include "gateway/server/payment_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

namespace fs = std::filesystem;

TEST(PaymentMethodTableTest, EightFixedWidthLinesMemberCardShorter) {
  const GateLines lines = DefaultPaymentMethodLines();
  ASSERT_EQ(lines.size(), 8u);
  const std::string first = platform::text::FromGbk(lines[0]);
  EXPECT_EQ(lines[0].size(), 137u);
  EXPECT_EQ(first.substr(0, 5), "02   ");
  EXPECT_TRUE(first.substr(5).starts_with("现金支付"));
  // Bytes 25-36 hold the 9-byte short code followed by the 3-byte flag, each padded with spaces.
  EXPECT_EQ(lines[0].bytes().substr(25, 12), "Cash     1  ");
  const platform::text::GbkText& member = lines[6];
  EXPECT_EQ(member.size(), 124u);
  EXPECT_EQ(member.bytes().substr(0, 5), "06   ");
  EXPECT_EQ(member.bytes().substr(25, 26), "HYK      1  inputcard=true");
  for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 7u})
    EXPECT_EQ(lines[i].size(), 137u);
}

TEST(PaymentMethodTableTest, AnExistingTableIsNeverOverwritten) {
  // The directory is named by process id so that concurrent runs do not share it, and it is
  // cleared first in case an earlier run left it behind.
  const fs::path dir =
      fs::temp_directory_path() / ("qv-paytable-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "TXT");
  const platform::files::ScopedAppDir app_dir(dir);
  EXPECT_TRUE(WritePaymentMethodTableIfMissing());
  const fs::path table = dir / "TXT" / "付款方式表.txt";
  ASSERT_TRUE(fs::exists(table));
  // Each line is followed by CR LF: seven lines of 137+2 = 139 bytes and the member-card line of
  // 124+2 = 126.
  EXPECT_EQ(fs::file_size(table), 7 * 139u + 126u);
  // Content that is not a table at all is still kept, since only the file's existence is checked.
  platform::files::WriteFileAtomically(table, "mine");
  EXPECT_FALSE(WritePaymentMethodTableIfMissing());
  EXPECT_EQ(platform::files::ReadFile(table), "mine");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gateway::server
