#include "api/engine/fiber.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/context/stack_context.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "comm/blocking.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZARN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_ASAN 1
#endif
#endif
#if defined(ZARN_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace api {
namespace {

namespace net = boost::asio;
namespace ctx = boost::context;

#if defined(ZARN_ASAN)
constexpr std::size_t kStackSize = std::size_t{1} << 20;  // the sanitizer's frames are larger
#else
constexpr std::size_t kStackSize = std::size_t{256} << 10;
#endif
// Stacks kept for reuse; more are unmapped as their fibers end.
constexpr std::size_t kStacksKept = 256;

// Stacks with a guard page below each, mapped once and reused: a request takes one and gives
// it back without a system call.
class StackPool {
 public:
  ctx::stack_context Take() {
    void* base = nullptr;
    {
      const std::lock_guard lock(mu_);
      if (!free_.empty()) {
        base = free_.back();
        free_.pop_back();
      }
    }
    if (base == nullptr) base = Map();
    ctx::stack_context stack;
    stack.size = kStackSize;
    stack.sp = static_cast<char*>(base) + Page() + kStackSize;
    return stack;
  }

  void Give(ctx::stack_context& stack) {
    void* base = static_cast<char*>(stack.sp) - kStackSize - Page();
    {
      const std::lock_guard lock(mu_);
      if (free_.size() < kStacksKept) {
        free_.push_back(base);
        return;
      }
    }
    ::munmap(base, Page() + kStackSize);
  }

 private:
  static std::size_t Page() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
  }
  static void* Map() {
    void* base = ::mmap(nullptr, Page() + kStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    ::mprotect(base, Page(), PROT_NONE);
    return base;
  }

  std::mutex mu_;
  std::vector<void*> free_;  // guarded by mu_
};

StackPool& Stacks() {
  static StackPool* stacks = new StackPool;  // fibers may end while the process ends
  return *stacks;
}

// Tells the fiber where its stack is, for the sanitizer.
struct PooledStack {
  ctx::stack_context* taken;
  ctx::stack_context allocate() { return *taken = Stacks().Take(); }
  void deallocate(ctx::stack_context& stack) noexcept { Stacks().Give(stack); }
};

// The address sanitizer follows a thread from stack to stack only when told of each switch:
// Leave before the switch, Arrive after it on the other side.
class StackSwitch {
 public:
#if defined(ZARN_ASAN)
  // `to` is the stack switched to; `ending` when the stack left is not coming back.
  void Leave(const void* bottom, std::size_t size, bool ending = false) {
    __sanitizer_start_switch_fiber(ending ? nullptr : &fake_, bottom, size);
  }
  // Learns the stack switched from (where the next Leave goes back to), when asked.
  void Arrive(const void** from_bottom = nullptr, std::size_t* from_size = nullptr) {
    __sanitizer_finish_switch_fiber(fake_, from_bottom, from_size);
  }

 private:
  void* fake_ = nullptr;
#else
  void Leave(const void*, std::size_t, bool = false) {}
  void Arrive(const void** = nullptr, std::size_t* = nullptr) {}
#endif
};

thread_local HandlerFiber* current = nullptr;
std::atomic<std::size_t> waiting{0};

}  // namespace

// One wait of a fiber for a socket: its readiness, the end of its time, or its loop's end
// ends it.
class ReadyWait : public std::enable_shared_from_this<ReadyWait> {
 public:
  ReadyWait(FiberWaits& waits, int fd) : waits_(waits), socket_(waits.io(), fd), timer_(waits.io()) {}
  ~ReadyWait() {
    if (socket_.is_open()) socket_.release();  // the descriptor is its owner's
  }
  ReadyWait(const ReadyWait&) = delete;
  ReadyWait& operator=(const ReadyWait&) = delete;

  // `end` is called once, on a runner of the loop, when the wait has ended: perhaps on
  // another runner before Arm returns, which then touches nothing more. False when the loop
  // is ending: nothing is armed.
  bool Arm(short events, int timeout_ms, std::function<void()> end) {
    const std::lock_guard lock(mu_);
    if (!waits_.Add(this)) return false;
    end_ = std::move(end);
    const auto kind = (events & POLLOUT) != 0 ? net::posix::stream_descriptor::wait_write
                                              : net::posix::stream_descriptor::wait_read;
    socket_.async_wait(kind, [self = shared_from_this()](boost::system::error_code ec) {
      self->End(ec ? -1 : 1, ec ? ec.value() : 0);
    });
    if (timeout_ms >= 0) {
      timer_.expires_after(std::chrono::milliseconds(timeout_ms));
      timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->End(0, 0);
      });
    }
    return true;
  }

  // From the loop's end.
  void Cancel() { End(-1, ECANCELED); }

  // 1 ready, 0 out of time, -1 failed (with failure()); read once the wait has ended.
  int result() const { return result_; }
  int failure() const { return failure_; }

 private:
  void End(int result, int failure) {
    std::function<void()> end;
    {
      const std::lock_guard lock(mu_);
      if (ended_) return;
      ended_ = true;
      result_ = result;
      failure_ = failure;
      timer_.cancel();
      // Out of the loop's poller now: the fiber's next wait registers the same descriptor.
      socket_.release();
      waits_.Remove(this);
      end = std::move(end_);
    }
    end();
  }

  FiberWaits& waits_;
  std::mutex mu_;  // between Arm and End, which may run on two runners at once
  net::posix::stream_descriptor socket_;
  net::steady_timer timer_;
  std::function<void()> end_;
  bool ended_ = false;
  int result_ = -1;
  int failure_ = 0;
};

bool FiberWaits::Add(ReadyWait* wait) {
  const std::lock_guard lock(mu_);
  if (ending_) return false;
  armed_.insert(wait);
  return true;
}

void FiberWaits::Remove(ReadyWait* wait) {
  const std::lock_guard lock(mu_);
  armed_.erase(wait);
}

void FiberWaits::EndAll() {
  const std::lock_guard lock(mu_);
  ending_ = true;
  for (ReadyWait* wait : armed_) {
    // Armed waits are held by their pending handlers; one may be ending right now.
    if (auto held = wait->weak_from_this().lock()) {
      net::post(io_, [held] { held->Cancel(); });
    }
  }
}

HandlerFiber::HandlerFiber(FiberWaits& waits, std::function<void()> body,
                           std::function<void()> wake)
    : waits_(waits), body_(std::move(body)), wake_(std::move(wake)) {
  fiber_ = ctx::fiber(std::allocator_arg, PooledStack{&stack_}, [this](ctx::fiber&& caller) {
    StackSwitch arrival;
    arrival.Arrive(&runner_bottom_, &runner_size_);
    caller_ = std::move(caller);
    body_();
    done_ = true;
    StackSwitch{}.Leave(runner_bottom_, runner_size_, true);
    return std::move(caller_);
  });
}

HandlerFiber::~HandlerFiber() {
  // A fiber suspended in a wait cannot be unwound through the driver's frames. Its loop ends
  // every wait before it stops, so none is left; if one were, it would be left as it is.
  if (fiber_ && !done_) new ctx::fiber(std::move(fiber_));
}

bool HandlerFiber::Resume() {
  HandlerFiber* const outer = current;
  const comm::ReadyWaiter outer_waiter = comm::ready_waiter;
  while (true) {
    current = this;
    comm::ready_waiter = &HandlerFiber::Wait;
    StackSwitch to_fiber;
    to_fiber.Leave(static_cast<char*>(stack_.sp) - stack_.size, stack_.size);
    fiber_ = std::move(fiber_).resume();
    to_fiber.Arrive();
    current = outer;
    comm::ready_waiter = outer_waiter;
    if (done_) return true;
    // The wait the fiber asked for is armed only now that the fiber is suspended: its end
    // may resume the fiber on another runner at once.
    try {
      ready_ = std::make_shared<ReadyWait>(waits_, asked_.fd);
    } catch (const boost::system::system_error& e) {
      asked_.failure = e.code().value();
      continue;  // the fiber goes on with the failure
    }
    if (ready_->Arm(asked_.events, asked_.timeout_ms, wake_)) return false;
    asked_.failure = ECANCELED;
  }
}

void HandlerFiber::Suspend() {
  StackSwitch to_runner;
  to_runner.Leave(runner_bottom_, runner_size_);
  caller_ = std::move(caller_).resume();
  // Perhaps on another runner of the loop, whose stack the next switch goes back to.
  to_runner.Arrive(&runner_bottom_, &runner_size_);
}

int HandlerFiber::Wait(int fd, short events, int timeout_ms) {
  HandlerFiber* const self = current;
  self->asked_ = AskedWait{fd, events, timeout_ms, 0};
  waiting.fetch_add(1, std::memory_order_relaxed);
  self->Suspend();
  waiting.fetch_sub(1, std::memory_order_relaxed);
  if (self->asked_.failure != 0) {
    errno = self->asked_.failure;
    return -1;
  }
  const int result = self->ready_->result();
  if (result < 0) errno = self->ready_->failure();
  self->ready_.reset();
  return result;
}

std::size_t HandlerFiber::Waiting() { return waiting.load(std::memory_order_relaxed); }

}  // namespace api
