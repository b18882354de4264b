#pragma once
// The bus: one NATS connection, the registrations of stream watchers and responders, and the
// run loop that starts them, stops the watchers when the connection drops and starts
// everything again when it comes back. Every diagnostic of the bus is a line on standard
// output; addresses in them never show a password.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "comm/cancel_scope.h"
#include "comm/error.h"
#include "comm/json.h"
#include "comm/msg.h"
#include "comm/nats_handles.h"
#include "comm/registrations.h"
#include "comm/stream_topic.h"
#include "comm/subscription.h"
#include "comm/unbuffered_channel.h"

namespace comm {

// The request body of the configuration service: {"Name": "<configuration name>"}.
struct ReqConfiger {
  std::string Name;
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ReqConfiger& r);
ReqConfiger tag_invoke(boost::json::value_to_tag<ReqConfiger>, const boost::json::value& in);

class NatsBus;
using StreamWatchers = std::vector<std::shared_ptr<NatsStreamWather>>;
using Replyers = std::vector<std::shared_ptr<NatsMsgReplyer>>;

// Connects to `natsUri` ("nats://127.0.0.1:4222" when empty). The first connection is tried
// once; afterwards the client reconnects by itself, at most `MaxReconnect` times (the
// client's meaning for 0 and negative values), `ReconnDelaySecond` seconds apart.
std::pair<std::shared_ptr<NatsBus>, Error> NewNatsBus(std::string_view natsUri,
                                                      std::int64_t MaxReconnect,
                                                      std::int64_t ReconnDelaySecond,
                                                      StreamWatchers streamWacther);
std::pair<std::shared_ptr<NatsBus>, Error> NewNatsBus2(std::string_view natsUri,
                                                       std::int64_t MaxReconnect,
                                                       std::int64_t ReconnDelaySecond,
                                                       StreamWatchers streamWacther,
                                                       Replyers replyers);

class NatsBus {
 public:
  // Closes the connection, ends a running Run and waits for it and its watchers.
  ~NatsBus();
  NatsBus(const NatsBus&) = delete;
  NatsBus& operator=(const NatsBus&) = delete;

  // The run loop: starts the registrations, follows the connection's events, and ends the
  // process with exit status 1 one second after the first SIGINT or SIGTERM. It returns only
  // when the bus is destroyed (from another thread).
  void Run();

  // Appends responders; they are subscribed when Run begins, or at the next reconnection
  // when it already runs.
  template <typename... R>
  void AddReplyers(R... r) {
    AppendReplyers(Replyers{std::move(r)...});
  }
  // The same for one responder, unless one of the same subject is registered: false then,
  // and nothing changes. The question and the registration are one step, so two callers
  // racing for a subject cannot both register it.
  bool AddReplyerOnce(std::shared_ptr<NatsMsgReplyer> r);
  // Appends a stream watcher unless one with the same stream, subject and consumer name is
  // registered (false then). It is started with the others, when Run begins or at the next
  // reconnection; RuntimeStartStreamWatcher starts it at once in a running loop.
  bool AddStreamWatcherOnce(std::shared_ptr<NatsStreamWather> w);

  std::pair<Subscription, Error> Subscribe(std::string_view subject, MsgHandler handler);
  Error Publish(std::string_view subject, std::string_view body);
  // A request whose replies come to `reply`, for callers that wait for them without holding
  // a thread (a subscription of theirs on `reply`).
  Error PublishRequest(std::string_view subject, std::string_view reply, std::string_view body);
  // An encoding failure publishes an empty body.
  template <typename T>
  Error PublishObj(std::string_view subject, const T& value) {
    return Publish(subject, EncodeJson(value).first);
  }
  // Drains the connection, then closes it for good.
  void Quit();
  // The client's JetStream context with default options.
  std::pair<JsCtxPtr, Error> JetStream();

  // The body of a stream watcher's task: consumes `w` until one of the scopes is cancelled.
  // The error is that of a failed start.
  Error WatchStream(const CancelScope& ctxTerm, const CancelScope& ctxConn,
                    const std::shared_ptr<NatsStreamWather>& w);
  // Makes the stream (work-queue retention, `subject` its only subject) unless it exists,
  // in which case it is used unchanged.
  std::pair<JsCtxPtr, Error> CreateStream(std::string_view name, std::string_view subject);
  // Registers a watcher for "stream#topic[#queue]" whose values are generic JSON
  // (boost::json::value); started with the other watchers.
  Error PullMessage(std::string_view streamAndTopic, WatcherCallback callback);
  // Publishes `data` into the stream of "stream#topic", making the stream when it is
  // missing; the publish acknowledgement is not awaited.
  template <typename T>
  Error PushMessage(std::string_view streamAndTopic, const T& data,
                    const jsPubOptions* options = nullptr) {
    auto [names, err] = ParseStreamAndTopic(streamAndTopic);
    if (err) return err;
    auto [body, encode_err] = EncodeJson(data);
    if (encode_err) return encode_err;
    return PushEncoded(streamAndTopic, names, body, options);
  }

  // Sends `data` (kNothing: an empty body) and unpacks the NatsResponse reply: ErrorNo other
  // than 200 gives an error with the text of ErrorDesc; else Result is decoded into `out`
  // when one is given.
  template <typename Data, typename Out = Nothing>
  Error RequestApi(std::string_view subject, const Data& data, std::chrono::nanoseconds timeout,
                   Out* out = nullptr) {
    std::string result;
    if (Error err = RequestEnvelope(subject, BodyOf(data), timeout, result)) return err;
    if constexpr (!std::is_same_v<Out, Nothing>) {
      if (out != nullptr) return DecodeJson(result, *out);
    }
    return Error();
  }
  // For responders that answer with bare JSON: the whole reply is decoded into `out`.
  template <typename Data, typename Out>
  Error Request(std::string_view subject, const Data& data, std::chrono::nanoseconds timeout,
                Out& out) {
    auto [reply, err] = RequestBody(subject, BodyOf(data), timeout);
    if (err) return err;
    return DecodeJson(reply, out);
  }
  // Asks the configuration service for one configuration string. The time-out is 5 seconds
  // unless an option is a duration: the first duration wins, other options are skipped.
  template <typename... Options>
  std::pair<std::string, Error> RequestConfig(std::string_view name, const Options&... options) {
    return RequestConfigOn("request.configer", name, FirstDuration(options...));
  }
  template <typename... Options>
  std::pair<std::string, Error> RequestConfigDev(std::string_view name,
                                                 const Options&... options) {
    return RequestConfigOn("request.configer.dev", name, FirstDuration(options...));
  }

  // Starts one more stream watcher inside the running loop; empty until Run has begun.
  StartStreamWatcherHandle RuntimeStartStreamWatcher() const;

  // Whether the connection is up now (not reconnecting, not closed).
  bool Connected() const;
  // The reconnections since the bus was made.
  std::uint64_t Reconnections() const { return reconnections_.load(std::memory_order_relaxed); }

 private:
  friend std::pair<std::shared_ptr<NatsBus>, Error> NewNatsBus(std::string_view, std::int64_t,
                                                               std::int64_t, StreamWatchers);
  friend std::pair<std::shared_ptr<NatsBus>, Error> NewNatsBus2(std::string_view, std::int64_t,
                                                                std::int64_t, StreamWatchers,
                                                                Replyers);
  struct WatcherTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<NatsStreamWather> watcher;
    CancelScope conn;  // the connection epoch it runs for
  };
  static constexpr std::int64_t kDisconnected = 1;
  static constexpr std::int64_t kReconnected = 2;

  explicit NatsBus(StreamWatchers watchers);
  Error Connect(const std::string& url, std::int64_t max_reconnect, std::int64_t delay_second);
  static void OnDisconnected(natsConnection* nc, void* closure);
  static void OnReconnected(natsConnection* nc, void* closure);
  static void OnClosed(natsConnection* nc, void* closure);

  void AppendReplyers(Replyers more);
  void startSubscribe(const CancelScope& ctxTerm);
  void QueueSubscribe(const std::shared_ptr<NatsMsgReplyer>& r);
  void HandleReplyerMessage(const NatsMsgReplyer& r, Msg& msg);
  void StartWatcherTask(const CancelScope& ctxTerm, const CancelScope& conn,
                        std::shared_ptr<NatsStreamWather> w);
  CancelScope CurrentConnScope() const;
  void PrintMeta(const NatsStreamWather& w, const Msg& msg);
  // Whether the message was terminated for a body that does not decode.
  bool DispatchStreamMessage(const NatsStreamWather& w, Msg& msg);

  Error PushEncoded(std::string_view text, const StreamTopic& names, const std::string& body,
                    const jsPubOptions* options);
  std::pair<std::string, Error> RequestBody(std::string_view subject, std::string_view body,
                                            std::chrono::nanoseconds timeout);
  Error RequestEnvelope(std::string_view subject, std::string_view body,
                        std::chrono::nanoseconds timeout, std::string& result);
  std::pair<std::string, Error> RequestConfigOn(std::string_view subject, std::string_view name,
                                                std::chrono::nanoseconds timeout);

  template <typename Data>
  static std::string BodyOf(const Data& data) {
    if constexpr (std::is_same_v<Data, Nothing>) {
      return std::string();
    } else {
      return EncodeJson(data).first;  // an encoding failure leaves the body empty
    }
  }
  template <typename T>
  struct IsDuration : std::false_type {};
  template <typename Rep, typename Period>
  struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};
  template <typename... Options>
  static std::chrono::nanoseconds FirstDuration(const Options&... options) {
    std::optional<std::chrono::nanoseconds> found;
    (
        [&] {
          if constexpr (IsDuration<Options>::value) {
            if (!found) found = std::chrono::duration_cast<std::chrono::nanoseconds>(options);
          }
        }(),
        ...);
    return found.value_or(std::chrono::seconds(5));
  }

  NatsConnectionPtr nc;  // set once by the constructor
  std::atomic<std::uint64_t> reconnections_{0};  // counted by the client's event thread
  // Connection events from the client's event thread to the run loop, 1 = disconnected,
  // 2 = reconnected; the sender waits until the loop has taken each one.
  UnbufferedChannel<std::int64_t> reconnChan;

  // mu_ guards everything below it: the registration lists and the loop's state, shared
  // between the run loop, the client's threads and the registering operations.
  mutable std::mutex mu_;
  StreamWatchers streamWacther;
  std::vector<std::shared_ptr<NatsTopicWather>> topicWatcher;  // declared; nothing fills it
  Replyers replyers;
  StartStreamWatcherHandle runtimeStartStreamWatcher;
  CancelScope ctxConn;  // the current connection epoch's scope
  std::vector<WatcherTask> watcherTasks_;
  std::vector<Subscription> responderSubscriptions_;  // never unsubscribed while the bus lives
  JsCtxPtr pushContext_;  // made on the first push, so async publish acks have a home
  bool running_ = false;
  bool stopping_ = false;  // Run is ending: no watcher starts any more
  bool runFinished_ = false;
  bool closedSeen_ = false;  // the client reported the connection closed
  std::condition_variable stateChanged_;
};

}  // namespace comm
