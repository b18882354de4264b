/*
 * Bridges two buses: messages from a stream on the remote bus are sent as requests to a subject on
 * the local one. The local reply carries a verdict that decides whether the remote message is
 * acknowledged. One wait serves as both the watcher's acknowledge wait and the request's time-out.
 */
#include "comm/byte_string.h"
#include "comm/pack_proxy.h"
#include "comm/print.h"
#include "comm/stream_topic.h"
#include "streams.h"

namespace comm {
namespace {

// A wait at or below zero would give the puller no time at all: every message would fail at
// once and come back for ever. The same floor as PullPackMessage's.
constexpr double kMinAckWaitMinute = 0.1;

// The callback copies the names but holds local by reference, so the local bus must outlive the
// watcher.
WatcherCallback2 Forwarder(NatsBus& local, const NatsStreamWather& w, std::string callbackSubject,
                           double ackWaitMinute) {
  const std::chrono::nanoseconds wait(MinutesToNanos(ackWaitMinute));
  return [&local, stream = w.Stream, topic = w.Topic, queue = w.Queue,
          callbackSubject = std::move(callbackSubject), ackWaitMinute, wait](Msg& msg) {
    Println("proxy message coming", topic, stream, queue, "calling=>", callbackSubject,
            "timeout minut", ackWaitMinute);
    RespPackMessage verdict;
    const Error err =
        local.RequestApi(callbackSubject, ByteString{std::string(msg.Data())}, wait, &verdict);
    Println("calling back error =>", err, verdict.CanAck);
    if (verdict.CanAck) msg.Ack();
  };
}

}  // namespace

Error CreateRemotePackMessageWatcher(NatsBus& remote, const ReqPullPackMessageApi& req,
                                     NatsBus& local) {
  // Taken before anything is registered, so a remote bus that is not running gets no leftover
  // watcher.
  const StartStreamWatcherHandle start = remote.RuntimeStartStreamWatcher();
  if (!start) return Error("remote bus is not running");
  auto [names, err] = ParseStreamAndTopic(req.Subject);
  if (err) return err;
  // Raises small waits to the floor: 0.05 becomes 0.1 minute, which is 6 seconds, and 2 stays 2.
  // NaN fails the comparison and gets the floor too.
  const double ackWaitMinute =
      req.AckWaitMinute >= kMinAckWaitMinute ? req.AckWaitMinute : kMinAckWaitMinute;
  auto w = std::make_shared<NatsStreamWather>();
  w->Stream = names.Stream;
  w->Topic = names.Topic;
  w->Queue = names.Queue;
  w->AckWaitMinuteFloat = ackWaitMinute;
  w->Cb2 = Forwarder(local, *w, req.SubjectCallBack, ackWaitMinute);
  // Registration keeps the watcher for later reconnections; the start call below runs it on the
  // present connection.
  if (!remote.AddStreamWatcherOnce(w)) return RegisteredError(req.Subject);
  return start(std::move(w));
}

}  // namespace comm
