#include <algorithm>

#include "comm/nats_bus.h"
#include "comm/print.h"
#include "comm/signals.h"
#include "signal_block.h"
#include "termination.h"

namespace comm {

void NatsBus::Run() {
  // Threads started from here inherit the block; the signal thread takes the signals.
  BlockTerminationSignals();
  const CancelScope ctxTerm;
  const int registration = WatchTermination(ctxTerm);
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = true;
    ctxConn = CancelScope();
    runtimeStartStreamWatcher = [this, ctxTerm](std::shared_ptr<NatsStreamWather> w) {
      StartWatcherTask(ctxTerm, CurrentConnScope(), std::move(w));
      return Error();
    };
  }
  startSubscribe(ctxTerm);

  while (const std::optional<std::int64_t> event = reconnChan.Receive()) {
    if (*event == kDisconnected) {
      std::lock_guard<std::mutex> lock(mu_);
      ctxConn.Cancel();  // ends every stream watcher of this connection epoch
    } else if (*event == kReconnected) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        ctxConn = CancelScope();
      }
      startSubscribe(ctxTerm);
    }
  }

  // The channel closes only when the bus is being destroyed.
  ForgetTermination(registration);
  std::vector<WatcherTask> tasks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ctxConn.Cancel();
    runtimeStartStreamWatcher = nullptr;
    stopping_ = true;
    tasks = std::move(watcherTasks_);
  }
  for (WatcherTask& task : tasks) task.thread.join();
  std::lock_guard<std::mutex> lock(mu_);
  runFinished_ = true;
  stateChanged_.notify_all();
}

void NatsBus::startSubscribe(const CancelScope& ctxTerm) {
  StreamWatchers watchers;
  Replyers responders;
  CancelScope conn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    watchers = streamWacther;
    responders = replyers;
    conn = ctxConn;
  }
  for (auto& w : watchers) StartWatcherTask(ctxTerm, conn, w);
  for (const auto& r : responders) QueueSubscribe(r);
}

void NatsBus::QueueSubscribe(const std::shared_ptr<NatsMsgReplyer>& r) {
  auto [sub, err] = Subscription::Create(nc.get(), r->Subject, Sprintf("%s.queue", r->Subject),
                                         [this, r](Msg& msg) { HandleReplyerMessage(*r, msg); });
  if (err) return;  // the loop goes on; the next reconnection tries again
  std::lock_guard<std::mutex> lock(mu_);
  responderSubscriptions_.push_back(std::move(sub));
}

void NatsBus::StartWatcherTask(const CancelScope& ctxTerm, const CancelScope& conn,
                               std::shared_ptr<NatsStreamWather> w) {
  std::vector<WatcherTask> finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    auto ended = std::partition(watcherTasks_.begin(), watcherTasks_.end(),
                                [](const WatcherTask& t) { return !t.done->load(); });
    std::move(ended, watcherTasks_.end(), std::back_inserter(finished));
    watcherTasks_.erase(ended, watcherTasks_.end());
    // A registration that comes while a connection's watchers are being started is started
    // both by itself and from the list it has just joined: a watcher runs once per connection.
    const bool running = std::any_of(
        watcherTasks_.begin(), watcherTasks_.end(),
        [&](const WatcherTask& t) { return t.watcher == w && t.conn == conn && !t.done->load(); });
    if (!running) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      // Started from any thread: the watcher and what the client starts for it take no signals.
      const ScopedSignalBlock block;
      watcherTasks_.push_back(WatcherTask{std::thread([this, ctxTerm, conn, w, done] {
                                            WatchStream(ctxTerm, conn, w);
                                            done->store(true);
                                          }),
                                          done, w, conn});
    }
  }
  for (WatcherTask& task : finished) task.thread.join();
}

CancelScope NatsBus::CurrentConnScope() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ctxConn;
}

StartStreamWatcherHandle NatsBus::RuntimeStartStreamWatcher() const {
  std::lock_guard<std::mutex> lock(mu_);
  return runtimeStartStreamWatcher;
}

}  // namespace comm
