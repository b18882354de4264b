/*
 * Registers stream watchers and publishes to streams, both addressed by a "stream#topic" text.
 * PullMessage adds a watcher to the bus's list; PushEncoded creates the stream if needed and
 * publishes through one JetStream context shared by all pushes.
 */
#include "comm/nats_bus.h"
#include "comm/print.h"
#include "nats_status.h"
#include "signal_block.h"
#include "streams.h"

namespace comm {
namespace {

void PrintStreamLines(std::string_view banner, std::string_view text, const StreamTopic& names) {
  Println(banner);
  Println("streamAndTopic:", text);
  Println("streamName:", names.Stream);
  Println("topic:", names.Topic);
}

}  // namespace

// Starts no watcher itself: startSubscribe picks up the list when the bus runs and after each
// reconnection. The body is decoded as plain JSON before the callback sees it.
Error NatsBus::PullMessage(std::string_view streamAndTopic, WatcherCallback callback) {
  auto [names, err] = ParseStreamAndTopic(streamAndTopic);
  if (err) return err;
  auto w = std::make_shared<NatsStreamWather>();
  w->Stream = names.Stream;
  w->Topic = names.Topic;
  w->Queue = names.Queue;
  w->Entity = EntityOf<boost::json::value>();
  w->Cb = std::move(callback);
  if (!AddStreamWatcherOnce(std::move(w))) {
    return RegisteredError(streamAndTopic);
  }
  PrintStreamLines("-----------------------pullMessage-------------------------------------",
                   streamAndTopic, names);
  return Error();
}

Error NatsBus::PushEncoded(std::string_view text, const StreamTopic& names,
                           const std::string& body, const jsPubOptions* options) {
  jsCtx* js = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Created on the first push, under the lock so that two threads do not both make one. A
    // failure leaves it empty, and the next push tries again.
    if (!pushContext_) {
      auto [made, err] = JetStream();
      if (err) return err;
      pushContext_ = std::move(made);
    }
    js = pushContext_.get();  // lives as long as the bus
  }
  // An existing stream is used as it is; the topic matters here only when the stream has to be
  // created.
  if (!StreamExists(js, names.Stream)) {
    if (Error err = AddWorkQueueStream(js, names.Stream, names.Topic)) return err;
    if (Error err = StreamInfoError(js, names.Stream)) return err;
  }
  // The client's call takes its options as writable; ours stay the caller's.
  jsPubOptions copy;
  // This copies the struct but not the strings it points to, so those must stay valid during the
  // call.
  if (options != nullptr) copy = *options;
  natsStatus s;
  {
    // The first asynchronous publish starts the context's acknowledgement thread.
    const ScopedSignalBlock block;
    // NATS_OK means the client accepted the message for sending, not that the server has stored
    // it.
    s = js_PublishAsync(js, names.Topic.c_str(), body.data(), static_cast<int>(body.size()),
                        options != nullptr ? &copy : nullptr);
  }
  PrintStreamLines("-----------------------pushMessage-------------------------------------", text,
                   names);
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

}  // namespace comm
