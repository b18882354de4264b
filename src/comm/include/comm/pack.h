#pragma once
// Pack messages: code on a pack's own (local) bus reaches the shared remote bus through the
// pack's proxy, which serves three subjects on the local bus, each scoped by the pack's name:
//
//   "<pack>.pack.public.message"  ReqStreamApi: publish into a remote stream
//   "<pack>.pack.public.api"      ReqPackApi: call a remote service
//   "<pack>.pack.pull.message"    ReqPullPackMessageApi: forward a remote stream's messages to
//                                 a puller on the local bus
//
// The proxy answers the first two in the NatsResponse envelope. A puller answers each
// forwarded message on its callback subject "<pack>#<stream-and-topic>"; the message comes as
// a JSON string holding its bytes in standard Base64, the answer is a RespPackMessage.
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comm/error.h"
#include "comm/json.h"
#include "comm/nats_bus.h"
#include "comm/pub_opts.h"

namespace comm {

// The optional settings of PushPackMessage and RequestPackApi.
struct RequestOptions {
  std::chrono::nanoseconds Timeout{0};  // the request's time-out when above 0; else 5 seconds
  std::vector<PubOpt> PubOpts;          // carried to the proxy with a pushed message
  std::string DeployPack;               // the pack whose proxy is addressed; empty: "comm"
};

// {"Subject":"stream#topic","Payload":<the value>,"PubOpts":[...]}; the proxy publishes the
// payload's JSON on the topic, making the stream as PushMessage does when it is missing.
struct ReqStreamApi {
  std::string Subject;
  boost::json::value Payload;
  std::vector<PubOpt> PubOpts;
};

// {"Payload":<the value>,"Subject":"<remote subject>","Timeout":<nanoseconds>}; the proxy makes
// the request on the remote bus (a null payload as an empty body) within the time-out.
struct ReqPackApi {
  boost::json::value Payload;
  std::string Subject;
  std::chrono::nanoseconds Timeout{0};
};

// {"Subject":"stream#topic[#queue]","Pack":"","AckWaitMinute":0.1,"SubjectCallBack":"p#..."}
struct ReqPullPackMessageApi {
  std::string Subject;
  std::string Pack;  // the library leaves it empty
  double AckWaitMinute = 0;
  std::string SubjectCallBack;
};

// A puller's verdict on a forwarded message: true lets the remote stream's message be
// acknowledged; anything else leaves it to come back after the acknowledgement wait.
struct RespPackMessage {
  bool CanAck = false;
};

// The puller's handler: the forwarded message's bytes in, the verdict (none counts as false)
// and an error out.
using PackMessageCallback =
    std::function<std::pair<std::optional<RespPackMessage>, Error>(const std::string& body)>;

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ReqStreamApi& r);
ReqStreamApi tag_invoke(boost::json::value_to_tag<ReqStreamApi>, const boost::json::value& in);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ReqPackApi& r);
ReqPackApi tag_invoke(boost::json::value_to_tag<ReqPackApi>, const boost::json::value& in);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out,
                const ReqPullPackMessageApi& r);
ReqPullPackMessageApi tag_invoke(boost::json::value_to_tag<ReqPullPackMessageApi>,
                                 const boost::json::value& in);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const RespPackMessage& r);
// null reads as CanAck false, which is what a puller that gave no verdict answers.
RespPackMessage tag_invoke(boost::json::value_to_tag<RespPackMessage>,
                           const boost::json::value& in);

// "<pack>.<suffix>", the subject of one of the pack proxy's services.
std::string PackSubject(std::string_view pack, std::string_view suffix);

// The pack and time-out that `options` (none: the defaults) stand for.
struct ResolvedOptions {
  std::string pack;
  std::chrono::nanoseconds timeout;
};
ResolvedOptions ResolveRequestOptions(const RequestOptions* options);

namespace pack_detail {

// The value as JSON, or none when it has no JSON form (the request then goes with an empty
// body, as every request of the library whose value does not encode).
template <typename T>
std::optional<boost::json::value> JsonValueOf(const T& value) {
  if constexpr (std::is_same_v<T, Nothing>) {
    return boost::json::value();
  } else {
    try {
      return boost::json::value_from(value);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
}

Error PushPackMessage(NatsBus& bus, std::string_view streamAndTopic,
                      std::optional<boost::json::value> payload, const RequestOptions* options);

}  // namespace pack_detail

// Publishes `payload` into the remote stream of "stream#topic" through the pack's proxy (a
// third field of the text is not sent). ErrorNo other than 200 in the proxy's answer gives an
// error with its ErrorDesc.
template <typename T>
Error PushPackMessage(NatsBus& bus, std::string_view streamAndTopic, const T& payload,
                      const RequestOptions* options = nullptr) {
  return pack_detail::PushPackMessage(bus, streamAndTopic, pack_detail::JsonValueOf(payload),
                                      options);
}

// Calls the remote service on `subject` through the pack's proxy; the answer is treated as
// RequestApi treats one, its Result decoded into `out` when `out` is given.
template <typename Data, typename Out = Nothing>
Error RequestPackApi(NatsBus& bus, std::string_view subject, const Data& payload,
                     Out* out = nullptr, const RequestOptions* options = nullptr) {
  const ResolvedOptions resolved = ResolveRequestOptions(options);
  const std::string proxy = PackSubject(resolved.pack, "pack.public.api");
  std::optional<boost::json::value> value = pack_detail::JsonValueOf(payload);
  if (!value) return bus.RequestApi(proxy, kNothing, resolved.timeout, out);
  const ReqPackApi request{std::move(*value), std::string(subject), resolved.timeout};
  return bus.RequestApi(proxy, request, resolved.timeout, out);
}

// Registers on `bus` the responder "<pack>#<streamAndTopic>" that hands each forwarded message
// to `callback` (it is subscribed when Run begins, or at the next reconnection when Run already
// runs), then asks the pack's proxy to forward the remote stream's messages to it, each within
// `ackWaitMinute` minutes (at least 0.1). A second registration of the same pack and text is
// refused; the proxy's answer is not awaited beyond 5 seconds and not looked at.
Error PullPackMessage(NatsBus& bus, std::string_view pack, std::string_view streamAndTopic,
                      double ackWaitMinute, PackMessageCallback callback);

}  // namespace comm
