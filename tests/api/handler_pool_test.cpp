// The handler pool and the guarded event loop on their own: tasks past the slots wait for a
// slot, and an exception escaping a task or a loop's handler is logged once and the thread goes
// on.
#include "api/engine/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "api/engine/event_loop.h"
#include "log/stdout_capture.h"

namespace {

using namespace std::chrono_literals;

// The number of times `text` is in `in`.
int Count(const std::string& in, const std::string& text) {
  int n = 0;
  for (auto at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

TEST(HandlerPool, TasksPastTheSlotsWaitForOne) {
  api::HandlerPool pool(2);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    pool.Submit([&] {
      ++running;
      released.wait();
      --running;
      ++done;
    });
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(running.load(), 2);  // the third waits
  release.set_value();
  for (int i = 0; i < 200 && done.load() < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done.load(), 3);
}

TEST(HandlerPool, AnExceptionEscapingATaskIsLoggedAndTheSlotGoesOn) {
  const testlog::StdoutCapture printed;
  api::HandlerPool pool(1);
  std::promise<void> ran;
  pool.Submit([] { throw std::runtime_error("task blew up"); });
  pool.Submit([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  pool.Stop();
  EXPECT_EQ(Count(printed.Text(), "handler slot: uncaught task blew up"), 1) << printed.Text();
}

TEST(RunGuarded, AnExceptionEscapingAHandlerIsLoggedAndTheLoopGoesOn) {
  const testlog::StdoutCapture printed;
  boost::asio::io_context io;
  bool ran = false;
  boost::asio::post(io, [] { throw std::runtime_error("handler blew up"); });
  boost::asio::post(io, [&] {
    ran = true;
    io.stop();
  });
  api::RunGuarded(io, "test loop");
  EXPECT_TRUE(ran);
  const std::string text = printed.Text();
  EXPECT_EQ(Count(text, "test loop: uncaught handler blew up"), 1) << text;
  EXPECT_NE(text.find("stacktrace"), std::string::npos) << text;
}

}  // namespace
