// The repairs' thread on its own: a repair the store refuses is tried again until it is done,
// one that can never be done holds up no other and is given up, and what is left when the
// service goes is logged.
#include "api/store_repairs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/stdout_capture.h"

namespace {

using namespace std::chrono_literals;

// Polls every 10 ms and gives false once the limit has passed. The condition is looked at before
// the clock, so one that came true during the last sleep still counts. The steady clock keeps
// changes of the system time out of it.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(StoreRepairs, ARefusedRepairIsTriedAgainUntilItIsDone) {
  const testlog::StdoutCapture printed;
  api::StoreRepairs repairs;
  // Guards `done`, which the repairs fill on their own thread while the test reads it here.
  std::mutex mu;
  std::vector<std::string> done;
  std::atomic<int> tries{0};
  repairs.Add("first", [&]() -> comm::Error {
    // Tries 1 and 2 are refused and try 3 succeeds, which is the count expected below.
    if (++tries < 3) return comm::Error("store away");
    const std::lock_guard lock(mu);
    done.push_back("first");
    return {};
  });
  repairs.Add("second", [&]() -> comm::Error {
    const std::lock_guard lock(mu);
    done.push_back("second");
    return {};
  });
  EXPECT_EQ(repairs.Pending(), 2u);
  ASSERT_TRUE(WaitUntil([&] { return repairs.Pending() == 0; }, 20s));
  EXPECT_EQ(tries.load(), 3);
  const std::lock_guard lock(mu);
  // "second" was added later but finishes earlier: a refused repair goes back to wait and does not
  // block the queue.
  EXPECT_EQ(done, (std::vector<std::string>{"second", "first"}));
  EXPECT_NE(printed.Text().find("store repair done: first"), std::string::npos) << printed.Text();
}

TEST(StoreRepairs, OneThatCanNeverBeDoneHoldsUpNoOtherAndIsGivenUp) {
  const testlog::StdoutCapture printed;
  api::StoreRepairs repairs(/*most_tries=*/3);
  std::atomic<int> tries{0};
  std::atomic<bool> other_done{false};
  // The three tries end in an error, an exception and an error again. The logged reason is
  // therefore "cannot decode", from the last try, and not the text of the exception.
  repairs.Add("order 7", [&]() -> comm::Error {
    // A repair that throws has failed too, and the thread goes on.
    if (++tries == 2) throw std::runtime_error("bad document");
    return comm::Error("cannot decode");
  });
  repairs.Add("line 8", [&]() -> comm::Error {
    other_done = true;
    return {};
  });
  ASSERT_TRUE(WaitUntil([&] { return repairs.Pending() == 0; }, 20s));
  EXPECT_TRUE(other_done.load());
  EXPECT_EQ(tries.load(), 3);
  EXPECT_NE(printed.Text().find("store repair left undone after 3 tries: order 7 (cannot decode)"),
            std::string::npos)
      << printed.Text();
}

TEST(StoreRepairs, WhatIsLeftWhenTheyGoIsLoggedAndNothingWaitsForIt) {
  const testlog::StdoutCapture printed;
  const auto start = std::chrono::steady_clock::now();
  {
    // The block ends the object's life while both repairs are still refused, so its destructor has
    // to deal with them.
    api::StoreRepairs repairs;
    repairs.Add("remove order 1", [] { return comm::Error("store away"); });
    repairs.Add("remove order 2", [] { return comm::Error("store away"); });
    // Waiting for the second "queued" line makes sure that both repairs are known before the
    // object goes.
    ASSERT_TRUE(WaitUntil([&] { return printed.Text().find("queued: remove order 2") !=
                                       std::string::npos; }, 5s));
  }
  // Neither repair can ever succeed, so a destructor that waited for them would not return. The
  // time includes the wait above.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  const std::string text = printed.Text();
  EXPECT_NE(text.find("store repair left undone: remove order 1"), std::string::npos) << text;
  EXPECT_NE(text.find("store repair left undone: remove order 2"), std::string::npos) << text;
}

}  // namespace
