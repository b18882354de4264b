#pragma once
// A request's handlers run on a fiber of their own. A wait for a socket on the fiber
// (comm::WaitReady, which the store's transport uses) suspends the fiber, and the runner goes
// back to its loop's other connections until the socket is ready or the wait's time has run
// out; the fiber then goes on, on whichever runner of the loop sees that first.
#include <boost/asio/io_context.hpp>
#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace api {

class ReadyWait;

// The waits armed on one loop. A loop that stops ends them all, and every later one at once,
// so that the handlers they hold end too, their store calls failed.
class FiberWaits {
 public:
  explicit FiberWaits(boost::asio::io_context& io) : io_(io) {}
  boost::asio::io_context& io() const { return io_; }
  // Posts the end of every armed wait to the loop.
  void EndAll();

 private:
  friend class ReadyWait;
  // False once EndAll has run: the wait is not armed.
  bool Add(ReadyWait* wait);
  void Remove(ReadyWait* wait);

  boost::asio::io_context& io_;
  std::mutex mu_;
  std::unordered_set<ReadyWait*> armed_;  // guarded by mu_
  bool ending_ = false;                   // guarded by mu_
};

class HandlerFiber {
 public:
  // `body` runs on the fiber. `wake` is called on a runner of the waits' loop when a wait of
  // the fiber has ended; it must Resume() the fiber there, and may destroy it once Resume says
  // it ended.
  HandlerFiber(FiberWaits& waits, std::function<void()> body, std::function<void()> wake);
  ~HandlerFiber();
  HandlerFiber(const HandlerFiber&) = delete;
  HandlerFiber& operator=(const HandlerFiber&) = delete;

  // Runs the fiber until its body returns (true) or it waits (false). A wait may end and
  // resume the fiber on another runner before this returns: after false, the caller touches
  // the fiber no more until its wake.
  bool Resume();

  // Fibers suspended in a wait, in the whole process.
  static std::size_t Waiting();

 private:
  struct AskedWait {
    int fd = -1;
    short events = 0;
    int timeout_ms = -1;
    int failure = 0;  // errno when the wait could not be armed
  };

  static int Wait(int fd, short events, int timeout_ms);
  void Suspend();

  FiberWaits& waits_;
  std::function<void()> body_;
  std::function<void()> wake_;
  boost::context::stack_context stack_{};
  // The stack of the runner that resumed the fiber last (for the address sanitizer).
  const void* runner_bottom_ = nullptr;
  std::size_t runner_size_ = 0;
  boost::context::fiber fiber_;   // while suspended or not started: where it goes on
  boost::context::fiber caller_;  // while it runs: the runner that resumed it
  bool done_ = false;
  AskedWait asked_;                   // what the fiber waits for, set before it suspends
  std::shared_ptr<ReadyWait> ready_;  // the wait armed for it
};

}  // namespace api
