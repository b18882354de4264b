// The hand-over of connection events: a sender is held until the loop takes its value.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "comm/unbuffered_channel.h"

namespace {

using namespace std::chrono_literals;

// The sender thread counts a value after Send has returned, so the counter shows from outside
// whether Send is still held.
TEST(UnbufferedChannel, SenderWaitsUntilItsValueIsTakenInOrder) {
  comm::UnbufferedChannel<std::int64_t> channel;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (const std::int64_t v : {1, 2}) {
      EXPECT_TRUE(channel.Send(v));
      ++sent;
    }
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sent.load(), 0) << "no receiver took the first value yet";
  EXPECT_EQ(channel.Receive(), 1);
  EXPECT_EQ(channel.Receive(), 2);
  // Joined before the count is read: the second Receive may return before the sender has run its
  // last increment.
  sender.join();
  EXPECT_EQ(sent.load(), 2);
}

TEST(UnbufferedChannel, ClosingReleasesWaitingSendersAndReceivers) {
  comm::UnbufferedChannel<std::int64_t> channel;
  // Should the thread reach Send only after Close, the result is the same false.
  std::thread sender([&] { EXPECT_FALSE(channel.Send(1)); });
  std::this_thread::sleep_for(100ms);
  channel.Close();
  sender.join();
  EXPECT_EQ(channel.Receive(), std::nullopt);
  EXPECT_FALSE(channel.Send(2));
}

}  // namespace
