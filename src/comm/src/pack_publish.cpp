/*
 * Publishes one pack request to JetStream and returns the server's acknowledgement. The subject,
 * payload and options are checked before the server is asked for anything, and a missing stream is
 * created on the way; the first error ends the call.
 */
#include "comm/pack_proxy.h"
#include "comm/stream_topic.h"
#include "nats_status.h"
#include "streams.h"

namespace comm {

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PackPubAck& a) {
  out = boost::json::object{{"Stream", a.Stream}, {"Sequence", a.Sequence}, {"Duplicate", a.Duplicate}};
}

std::pair<PackPubAck, Error> PublishPackMessage(NatsBus& remote, const ReqStreamApi& req) {
  auto [names, err] = ParseStreamAndTopic(req.Subject);
  if (err) return {{}, err};
  auto [body, encode_err] = EncodeJson(req.Payload);
  if (encode_err) return {{}, encode_err};
  auto [options, options_err] = ToJsPubOptions(req.PubOpts);
  if (options_err) return {{}, options_err};
  auto [js, js_err] = remote.JetStream();
  if (js_err) return {{}, js_err};
  if (!StreamExists(js.get(), names.Stream)) {
    if (Error add_err = AddWorkQueueStream(js.get(), names.Stream, names.Topic)) return {{}, add_err};
    // Looks the new stream up before publishing, so a stream that cannot be found is reported as
    // such and not as a failed publish.
    if (Error info_err = StreamInfoError(js.get(), names.Stream)) return {{}, info_err};
  }
  jsPubAck* raw = nullptr;
  jsErrCode code{};
  const natsStatus s = js_Publish(&raw, js.get(), names.Topic.c_str(), body.data(),
                                  static_cast<int>(body.size()), &options, &code);
  // Takes ownership before the status check, so the acknowledgement is freed on either path.
  const JsPubAckPtr ack(raw);
  if (s != NATS_OK) return {{}, NatsStatusError(s)};
  return {PackPubAck{ack->Stream != nullptr ? ack->Stream : "", ack->Sequence, ack->Duplicate},
          Error()};
}

}  // namespace comm
