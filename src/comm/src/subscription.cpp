#include "comm/subscription.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "comm/print.h"
#include "nats_status.h"
#include "signal_block.h"

namespace comm {

struct Subscription::State {
  MsgHandler handler;
  natsConnection* nc = nullptr;
  // The delivery thread while it runs the handler, so that the handler may drop its own
  // subscription without waiting for itself.
  std::atomic<std::thread::id> delivering{};
  std::mutex mu;
  std::condition_variable cv;
  bool completed = false;                 // guarded by mu: no handler runs any more
  std::shared_ptr<State> client_ref;      // guarded by mu: the client's hold, dropped on completion
};

namespace {

void OnMessage(natsConnection*, natsSubscription*, natsMsg* raw, void* closure) {
  auto* state = static_cast<Subscription::State*>(closure);
  state->delivering.store(std::this_thread::get_id());
  Msg msg(NatsMsgPtr(raw), state->nc, Msg::Source::kPlain);
  try {
    state->handler(msg);
  } catch (const std::exception& e) {
    Println("catch error ", e.what());
  } catch (...) {
    Println("catch error ", "unknown exception");
  }
  state->delivering.store(std::thread::id());
}

void OnComplete(void* closure) {
  auto* state = static_cast<Subscription::State*>(closure);
  std::shared_ptr<Subscription::State> last;
  std::lock_guard<std::mutex> lock(state->mu);
  state->completed = true;
  last = std::move(state->client_ref);
  state->cv.notify_all();
  // `last` may be the final owner; it goes after the lock does, as it was declared first.
}

}  // namespace

std::pair<Subscription, Error> Subscription::Create(natsConnection* nc, std::string_view subject,
                                                    std::string_view queue, MsgHandler handler) {
  auto state = std::make_shared<State>();
  state->handler = std::move(handler);
  state->nc = nc;
  const std::string subj(subject);
  const std::string group(queue);
  natsSubscription* raw = nullptr;
  natsStatus s;
  {
    // The client starts the subscription's delivery thread here; it must not take signals.
    const ScopedSignalBlock block;
    s = group.empty()
            ? natsConnection_Subscribe(&raw, nc, subj.c_str(), OnMessage, state.get())
            : natsConnection_QueueSubscribe(&raw, nc, subj.c_str(), group.c_str(), OnMessage,
                                            state.get());
  }
  if (s != NATS_OK) return {Subscription(), NatsStatusError(s)};
  Subscription out;
  out.sub_.reset(raw);
  out.state_ = state;
  {
    std::lock_guard<std::mutex> lock(state->mu);
    state->client_ref = state;
  }
  if (natsSubscription_SetOnCompleteCB(raw, OnComplete, state.get()) != NATS_OK) {
    // Already closed: no handler runs any more and no completion will be reported.
    std::lock_guard<std::mutex> lock(state->mu);
    state->completed = true;
    state->client_ref.reset();
  }
  return {std::move(out), Error()};
}

void Subscription::Release() noexcept {
  if (!sub_) return;
  natsSubscription_Unsubscribe(sub_.get());
  if (state_->delivering.load() != std::this_thread::get_id()) {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->completed; });
  }
  sub_.reset();
  state_.reset();
}

}  // namespace comm
