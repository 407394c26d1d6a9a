/*
 * Tests the latch on one thread for filtering, taking and Reset, and with a second thread for the
 * wake-up by Offer; WaitFor with a zero time-out checks the latch without blocking.
 */
#include "platform/msg/message_latch.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::msg {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds a message with only the code and LParam set; the other fields keep their defaults.
Message Made(std::uint32_t msg, std::int64_t lparam) {
  Message message;
  message.msg = msg;
  message.lparam = lparam;
  return message;
}

TEST(MessageLatchTest, CatchesOnlyMatchingMessages) {
  // A rule on code and LParam: every 0x0401 but LParam 20 is caught.
  MessageLatch latch(
      [](const Message& m) { return m.msg == 0x0401 && m.lparam != 20; });
  EXPECT_FALSE(latch.Offer(Made(0x0401, 20)));
  EXPECT_FALSE(latch.Offer(Made(0x0010, 1)));
  EXPECT_FALSE(latch.IsSet());
  // An empty optional tests false, so this expects a time-out.
  EXPECT_FALSE(latch.WaitFor(milliseconds(0)));
  EXPECT_TRUE(latch.Offer(Made(0x0401, 1)));
  EXPECT_TRUE(latch.IsSet());
  const std::optional<Message> caught = latch.WaitFor(milliseconds(0));
  ASSERT_TRUE(caught);
  EXPECT_EQ(caught->lparam, 1);
  EXPECT_FALSE(latch.IsSet());  // taken
}

TEST(MessageLatchTest, ResetForgetsALateAnswer) {
  MessageLatch latch([](const Message& m) { return m.msg == 0x0401; });
  latch.Offer(Made(0x0401, 1));  // an answer to an exchange that timed out
  // Reset must drop the stale answer, otherwise the zero-time-out wait below would take it.
  latch.Reset();
  EXPECT_FALSE(latch.WaitFor(milliseconds(0)));
}

TEST(MessageLatchTest, WaiterIsWokenByTheOffer) {
  MessageLatch latch([](const Message& m) { return m.msg == 0x0401; });
  std::thread loop([&latch] { latch.Offer(Made(0x0401, 7)); });
  // The long time-out only bounds a failure: whether the Offer runs before or during the wait, the
  // predicate is true and the wait ends at once.
  const std::optional<Message> caught = latch.WaitFor(seconds(60));
  loop.join();
  ASSERT_TRUE(caught);
  EXPECT_EQ(caught->lparam, 7);
}

}  // namespace
}  // namespace platform::msg
