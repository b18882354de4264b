/*
 * Runs one stream watcher on its own thread: it ensures the stream exists, opens a pull
 * subscription, then fetches and dispatches one message at a time. Two scopes end the loop, one
 * for termination and one for the current connection. StartWatcherTask starts a new run for the
 * next connection, so a run does not try to outlive its own.
 */
#include <chrono>
#include <thread>

#include "comm/nats_bus.h"
#include "comm/print.h"
#include "nats_status.h"
#include "streams.h"

namespace comm {
namespace {

// The client's default JetStream request wait, which a fetch of one message waits at most.
constexpr std::int64_t kFetchWaitMs = 5000;
// A fetch that fails at once (connection gone, consumer deleted) is not retried in a tight
// loop: the watcher pauses this long before it looks at its scopes again.
constexpr auto kFailedFetchPause = std::chrono::milliseconds(100);

void NakInHand(std::optional<Msg>& in_hand) {
  if (in_hand) Println("terminate currMsg ", in_hand->Nak());
}

}  // namespace

std::pair<JsCtxPtr, Error> NatsBus::CreateStream(std::string_view name, std::string_view subject) {
  auto [js, err] = JetStream();
  if (err) return {nullptr, err};
  if (StreamExists(js.get(), name)) return {std::move(js), Error()};
  if (Error add_err = AddWorkQueueStream(js.get(), name, subject)) {
    Println("bus CreateStream err=>", add_err.Text());
    return {nullptr, add_err};
  }
  return {std::move(js), Error()};
}

// Blocks until a scope is cancelled or the setup fails. Cancellation is seen only between
// messages, so stopping can take a full fetch wait of 5 seconds or as long as the callback runs.
Error NatsBus::WatchStream(const CancelScope& ctxTerm, const CancelScope& ctxConn,
                           const std::shared_ptr<NatsStreamWather>& w) {
  Println("Watching Stream ", w->Stream, w->Topic, w->Queue);
  auto [js, err] = CreateStream(w->Stream, w->Topic);
  if (err) {
    Println("WatchStream  error=>", err.Text());
    return err;
  }
  jsSubOptions options;
  jsSubOptions_Init(&options);
  // Borrows the watcher's string, which w keeps alive for the whole run.
  options.Stream = w->Stream.c_str();
  options.Config.AckWait = AckWaitNanos(*w);
  natsSubscription* raw = nullptr;
  jsErrCode js_err{};
  // The queue name is the durable consumer's name, so watchers with the same stream and queue
  // share one consumer and divide its messages.
  const natsStatus s = js_PullSubscribe(&raw, js.get(), w->Topic.c_str(), w->Queue.c_str(),
                                        nullptr, &options, &js_err);
  if (s != NATS_OK) {
    const Error sub_err = NatsStatusError(s);
    Println("WatchStream QueueSubscribeSync err ", w->Stream, w->Topic, sub_err);
    return sub_err;
  }
  // Declared after the JetStream context, so it is destroyed before the context it was made from.
  const NatsSubscriptionPtr sub(raw);
  Println("Watching Stream succ=>", w->Stream, w->Topic, w->Queue);

  std::optional<Msg> in_hand;
  for (;;) {
    // Checked before the connection scope, because only termination also calls Quit; with both
    // cancelled, the other order would skip it.
    if (ctxTerm.Cancelled()) {
      Println("Watching Stream Termed", w->Stream, w->Topic);
      NakInHand(in_hand);
      Quit();
      return Error();
    }
    if (ctxConn.Cancelled()) {
      Println("Watching Stream Conn closed", w->Stream, w->Topic);
      NakInHand(in_hand);
      return Error();
    }
    in_hand.reset();
    NatsMsgList fetched;
    const auto started = std::chrono::steady_clock::now();
    const natsStatus fs = natsSubscription_Fetch(fetched.out(), sub.get(), 1, kFetchWaitMs, &js_err);
    if (fs != NATS_OK || fetched.size() == 0) {
      // A time-out just means that no message came and has already used up the wait. Another
      // failure after 2 ms sleeps for 100 ms, while one that took 300 ms is retried at once.
      if (fs != NATS_TIMEOUT && std::chrono::steady_clock::now() - started < kFailedFetchPause) {
        std::this_thread::sleep_for(kFailedFetchPause);
      }
      // Goes back to the scope checks, so a lost connection ends the loop once its scope is
      // cancelled.
      continue;
    }
    in_hand.emplace(fetched.Take(0), nc.get(), Msg::Source::kJetStream);
    PrintMeta(*w, *in_hand);
    // A message terminated for its body stays in hand until the next turn.
    if (!DispatchStreamMessage(*w, *in_hand)) in_hand.reset();
  }
}

void NatsBus::PrintMeta(const NatsStreamWather& w, const Msg& msg) {
  const auto [meta, err] = msg.Metadata();
  Println("meta for ", meta.Stream, "#", w.Topic, "#", meta.Consumer, "#");
  Println("meta NumDelivered", meta.NumDelivered, "NumPending ", meta.NumPending);
  Println("meta Sequence.Consumer", meta.Sequence.Consumer, "Sequence.Stream ",
          meta.Sequence.Stream);
}

// Returns true when the message must stay in hand, which happens only after a failed decode. Cb2
// takes the raw message and wins over Cb, which gets the decoded value. Nothing here acknowledges
// a message, so the callback has to do it or the server delivers it again after the acknowledge
// wait.
bool NatsBus::DispatchStreamMessage(const NatsStreamWather& w, Msg& msg) {
  if (w.Cb2) {
    w.Cb2(msg);
    return false;
  }
  if (!w.Cb) {
    Println("error no stream wather callback!!!!");
    return false;
  }
  const auto [value, err] = DecodeEntity(w.Entity, msg.Data());
  if (err) {
    msg.Term();  // the server will not deliver it again
    Println("work msg err=>", err.Text());
    return true;
  }
  w.Cb(msg, *value);
  return false;
}

}  // namespace comm
