#include "api/engine/fiber.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/context/stack_context.hpp>
#include <cerrno>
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

// Stacks from the pool; tells the fiber where its stack is, for the sanitizer.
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
  // Before switching to the stack at `bottom`; `ending` when the stack left is not coming back.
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

}  // namespace

// One wait of a fiber for a socket: its readiness, the end of its time, or its loop's end
// ends it.
class ReadyWait : public std::enable_shared_from_this<ReadyWait> {
 public:
  explicit ReadyWait(FiberWaits& waits) : waits_(waits), timer_(waits.io()) {}
  ReadyWait(const ReadyWait&) = delete;
  ReadyWait& operator=(const ReadyWait&) = delete;

  // `end` is called once, on a runner of the loop, when the wait has ended: perhaps on
  // another runner before Arm returns, which then touches nothing more. False (with errno)
  // when nothing could be armed, and then `end` is never called.
  bool Arm(int fd, short events, int timeout_ms, std::function<void()> end) {
    const std::lock_guard lock(mu_);
    end_ = std::move(end);
    id_ = waits_.Add(this, fd, events);
    if (id_ == 0) return false;
    if (timeout_ms >= 0) {
      timer_.expires_after(std::chrono::milliseconds(timeout_ms));
      timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->End(0, 0);
      });
    }
    return true;
  }

  void Ready() { End(1, 0); }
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
      if (ended_ || id_ == 0) return;
      ended_ = true;
      result_ = result;
      failure_ = failure;
      timer_.cancel();
      waits_.Remove(id_);
      end = std::move(end_);
    }
    end();
  }

  FiberWaits& waits_;
  std::mutex mu_;  // between Arm and End, which may run on two runners at once
  net::steady_timer timer_;
  std::function<void()> end_;
  std::uint64_t id_ = 0;  // in waits_, once armed
  bool ended_ = false;
  int result_ = -1;
  int failure_ = 0;
};

namespace {

// The loop's poller; the loop cannot run without it.
int NewPoller() {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) {
    throw boost::system::system_error(errno, boost::system::system_category(), "epoll_create1");
  }
  return fd;
}

}  // namespace

FiberWaits::FiberWaits(net::io_context& io) : io_(io), poller_(io, NewPoller()) { Watch(); }

void FiberWaits::Watch() {
  poller_.async_wait(net::posix::stream_descriptor::wait_read,
                     [this](boost::system::error_code ec) {
                       if (!ec) Harvest();
                     });
}

std::uint64_t FiberWaits::Add(ReadyWait* wait, int fd, short events) {
  const std::lock_guard lock(mu_);
  if (ending_) {
    comm::SetErrno(ECANCELED);
    return 0;
  }
  const std::uint64_t id = next_id_++;
  epoll_event event{};
  event.events = ((events & POLLOUT) != 0 ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
  event.data.u64 = id;
  // The descriptor stays in the set between its waits (closing it takes it out): armed again
  // with one call, added when it is new here.
  if (::epoll_ctl(poller_.native_handle(), EPOLL_CTL_MOD, fd, &event) != 0 &&
      (errno != ENOENT || ::epoll_ctl(poller_.native_handle(), EPOLL_CTL_ADD, fd, &event) != 0)) {
    return 0;
  }
  armed_.emplace(id, wait);
  return id;
}

void FiberWaits::Remove(std::uint64_t id) {
  const std::lock_guard lock(mu_);
  armed_.erase(id);
}

void FiberWaits::Harvest() {
  // Watched again before the set is read: what comes after the last read wakes the loop.
  Watch();
  constexpr int kBatch = 64;
  epoll_event events[kBatch];
  std::vector<std::shared_ptr<ReadyWait>> ready;
  while (true) {
    const int n = ::epoll_wait(poller_.native_handle(), events, kBatch, 0);
    if (n <= 0) break;
    {
      const std::lock_guard lock(mu_);
      for (int i = 0; i < n; ++i) {
        const auto it = armed_.find(events[i].data.u64);
        if (it == armed_.end()) continue;  // ended by its time meanwhile
        if (auto held = it->second->weak_from_this().lock()) ready.push_back(std::move(held));
      }
    }
    if (n < kBatch) break;
  }
  for (const auto& wait : ready) wait->Ready();
}

void FiberWaits::EndAll() {
  const std::lock_guard lock(mu_);
  ending_ = true;
  for (const auto& [id, wait] : armed_) {
    // Armed waits are held by their pending timers or their readiness; one may be ending now.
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
    ready_ = std::make_shared<ReadyWait>(waits_);
    if (ready_->Arm(asked_.fd, asked_.events, asked_.timeout_ms, wake_)) return false;
    asked_.failure = comm::LastErrno();  // the fiber goes on with the failure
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
  self->Suspend();
  if (self->asked_.failure != 0) {
    comm::SetErrno(self->asked_.failure);
    return -1;
  }
  const int result = self->ready_->result();
  if (result < 0) comm::SetErrno(self->ready_->failure());
  self->ready_.reset();
  return result;
}

}  // namespace api
