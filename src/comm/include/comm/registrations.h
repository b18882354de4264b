#pragma once
// What other code registers with a bus: stream consumers, responders, and the callbacks they
// carry; and the reply envelope of request-reply on the bus.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "comm/error.h"
#include "comm/json.h"
#include "comm/msg.h"

namespace comm {

// Makes the fresh value a message body is decoded into.
using CreateEnity = std::function<std::shared_ptr<JsonTarget>()>;

// A CreateEnity for values of type T (read them in callbacks with ValueOf<T>).
template <typename T>
CreateEnity EntityOf() {
  return [] { return std::make_shared<JsonTargetOf<T>>(); };
}

// A fresh value from `entity` with `body` decoded into it; an error without an entity, since
// there is nothing to decode into.
std::pair<std::shared_ptr<JsonTarget>, Error> DecodeEntity(const CreateEnity& entity,
                                                           std::string_view body);

using WatcherCallback = std::function<void(Msg& msg, JsonTarget& value)>;
using WatcherCallback2 = std::function<void(Msg& msg)>;
// The reply, sent as bare JSON; an empty AnyValue sends no reply at all.
using ReplyerHandle = std::function<AnyValue(Msg& msg, JsonTarget& request)>;
// The reply value and an error, sent inside the NatsResponse envelope.
using ReplyerHandle2 = std::function<std::pair<AnyValue, Error>(Msg& msg, JsonTarget& request)>;

// One JetStream pull consumer.
struct NatsStreamWather {
  std::string Stream;
  std::string Topic;  // the stream's only subject when the library creates the stream
  std::string Queue;  // the durable consumer's name
  std::int64_t AckWaitMinute = 0;     // 0 or less: not set
  double AckWaitMinuteFloat = 0;      // 0 or less: not set; wins over AckWaitMinute
  CreateEnity Entity;
  WatcherCallback Cb;
  WatcherCallback2 Cb2;  // wins over Cb
  bool Exported = false;  // carried for the registering code
};

// A watcher of a plain subject; declared for the platform's code, unused by the library.
struct NatsTopicWather {
  std::string Topic;
  WatcherCallback Cb;
};

// One responder, subscribed in the queue group "<Subject>.queue".
struct NatsMsgReplyer {
  std::string Subject;
  CreateEnity Entity;  // without it every request is answered "+TERM" and no handler runs
  bool Exported = false;
  std::chrono::nanoseconds Timeout{0};  // carried; the run loop does not use it
  ReplyerHandle Cb;
  ReplyerHandle2 Cb2;  // used only when Cb is empty
};

using StartStreamWatcherHandle = std::function<Error(std::shared_ptr<NatsStreamWather>)>;

// The reply envelope: {"ErrorNo":200,"ErrorDesc":"","Result":"<JSON text of the result>"}.
struct NatsResponse {
  std::int64_t ErrorNo = 0;  // 200 success, 400 the handler's error
  std::string ErrorDesc;
  std::string Result;  // the result's JSON text, carried as a string
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const NatsResponse& r);
// Keys that are absent keep their zero values, as peers that leave empty fields out expect.
NatsResponse tag_invoke(boost::json::value_to_tag<NatsResponse>, const boost::json::value& in);

}  // namespace comm
