/*
 * Sends messages to a pack proxy and registers callbacks for messages pulled through one, and
 * converts the requests between structs and JSON. Both ways parse the stream and topic first and
 * then send a request to a subject that starts with the pack name. PushPackMessage returns the
 * proxy's error, whereas PullPackMessage registers its replyer and then succeeds whether or not a
 * proxy answers.
 */
#include "comm/pack.h"

#include "comm/byte_string.h"
#include "comm/print.h"
#include "comm/stream_topic.h"
#include "json_fields.h"
#include "streams.h"

namespace comm {
namespace {

constexpr std::string_view kDefaultPack = "comm";
constexpr auto kDefaultTimeout = std::chrono::seconds(5);
constexpr double kMinAckWaitMinute = 0.1;

void PrintPackLines(std::string_view banner, std::string_view pack, std::string_view text,
                    const StreamTopic& names) {
  Println(banner);
  Println("pack:", pack);
  Println("streamAndTopic:", text);
  Println("streamName:", names.Stream);
  Println("topic:", names.Topic);
}

}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ReqStreamApi& r) {
  boost::json::object o;
  o["Subject"] = r.Subject;
  o["Payload"] = r.Payload;
  o["PubOpts"] = boost::json::value_from(r.PubOpts);
  out = std::move(o);
}

ReqStreamApi tag_invoke(boost::json::value_to_tag<ReqStreamApi>, const boost::json::value& in) {
  const boost::json::object& o = ObjectOf(in, "ReqStreamApi");
  ReqStreamApi r;
  ReadField(o, "Subject", r.Subject);
  // A missing Payload keeps the struct's default; one that is present is taken as it is, null
  // included.
  if (const auto* v = o.if_contains("Payload")) r.Payload = *v;
  ReadField(o, "PubOpts", r.PubOpts);
  return r;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ReqPackApi& r) {
  boost::json::object o;
  o["Payload"] = r.Payload;
  o["Subject"] = r.Subject;
  o["Timeout"] = r.Timeout.count();
  out = std::move(o);
}

ReqPackApi tag_invoke(boost::json::value_to_tag<ReqPackApi>, const boost::json::value& in) {
  const boost::json::object& o = ObjectOf(in, "ReqPackApi");
  ReqPackApi r;
  if (const auto* v = o.if_contains("Payload")) r.Payload = *v;
  ReadField(o, "Subject", r.Subject);
  std::int64_t nanos = 0;
  ReadField(o, "Timeout", nanos);
  // The JSON carries a whole number of nanoseconds: 5 seconds travel as 5000000000.
  r.Timeout = std::chrono::nanoseconds(nanos);
  return r;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out,
                const ReqPullPackMessageApi& r) {
  boost::json::object o;
  o["Subject"] = r.Subject;
  o["Pack"] = r.Pack;
  o["AckWaitMinute"] = r.AckWaitMinute;
  o["SubjectCallBack"] = r.SubjectCallBack;
  out = std::move(o);
}

ReqPullPackMessageApi tag_invoke(boost::json::value_to_tag<ReqPullPackMessageApi>,
                                 const boost::json::value& in) {
  const boost::json::object& o = ObjectOf(in, "ReqPullPackMessageApi");
  ReqPullPackMessageApi r;
  ReadField(o, "Subject", r.Subject);
  ReadField(o, "Pack", r.Pack);
  ReadField(o, "AckWaitMinute", r.AckWaitMinute);
  ReadField(o, "SubjectCallBack", r.SubjectCallBack);
  return r;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const RespPackMessage& r) {
  out = boost::json::object{{"CanAck", r.CanAck}};
}

RespPackMessage tag_invoke(boost::json::value_to_tag<RespPackMessage>,
                           const boost::json::value& in) {
  RespPackMessage r;
  // A null body is an answer with the default CanAck, not an error; ObjectOf is asked only about
  // other values.
  if (in.is_null()) return r;
  ReadField(ObjectOf(in, "RespPackMessage"), "CanAck", r.CanAck);
  return r;
}

std::string PackSubject(std::string_view pack, std::string_view suffix) {
  // The pack "comm" with "pack.pull.message" gives "comm.pack.pull.message".
  return Sprintf("%s.%s", pack, suffix);
}

// Each setting falls back on its own: a null options, an empty DeployPack or a Timeout of zero or
// less leaves "comm" or 5 seconds in place.
ResolvedOptions ResolveRequestOptions(const RequestOptions* options) {
  ResolvedOptions r{std::string(kDefaultPack), kDefaultTimeout};
  if (options == nullptr) return r;
  if (!options->DeployPack.empty()) r.pack = options->DeployPack;
  if (options->Timeout.count() > 0) r.timeout = options->Timeout;
  return r;
}

Error pack_detail::PushPackMessage(NatsBus& bus, std::string_view streamAndTopic,
                                   std::optional<boost::json::value> payload,
                                   const RequestOptions* options) {
  const ResolvedOptions resolved = ResolveRequestOptions(options);
  auto [names, err] = ParseStreamAndTopic(streamAndTopic);
  if (err) return err;
  const std::string proxy = PackSubject(resolved.pack, "pack.public.message");
  if (payload) {
    // Joined again with '#', the form that PublishPackMessage parses: stream "orders" and topic
    // "orders.new" give "orders#orders.new".
    ReqStreamApi request{names.Stream + "#" + names.Topic, std::move(*payload), {}};
    if (options != nullptr) request.PubOpts = options->PubOpts;
    err = bus.RequestApi(proxy, request, resolved.timeout);
  } else {
    err = bus.RequestApi(proxy, kNothing, resolved.timeout);
  }
  // The lines below are printed only for a push that the proxy accepted.
  if (err) return err;
  PrintPackLines("-----------------------pushPackMessage-------------------------------------",
                 resolved.pack, streamAndTopic, names);
  return Error();
}

Error PullPackMessage(NatsBus& bus, std::string_view pack, std::string_view streamAndTopic,
                      double ackWaitMinute, PackMessageCallback callback) {
  if (pack.empty()) return Error("pack 不能为空");
  auto [names, err] = ParseStreamAndTopic(streamAndTopic);
  if (err) return err;
  // Pack "comm" and "orders#orders.new" give "comm#orders#orders.new", so different packs can pull
  // the same topic on one bus without clashing.
  const std::string callbackSubject = Sprintf("%s#%s", pack, streamAndTopic);
  // Written so that NaN is raised too.
  if (!(ackWaitMinute >= kMinAckWaitMinute)) ackWaitMinute = kMinAckWaitMinute;

  auto r = std::make_shared<NatsMsgReplyer>();
  r->Subject = callbackSubject;
  r->Entity = EntityOf<ByteString>();
  // The handler gets as long as the ack wait, after the minimum is applied: 0.1 minute is 6
  // seconds.
  r->Timeout = std::chrono::nanoseconds(MinutesToNanos(ackWaitMinute));
  r->Cb2 = [callback = std::move(callback)](Msg&, JsonTarget& body) {
    auto [verdict, cb_err] = callback(ValueOf<ByteString>(body).bytes);
    // No verdict is kept apart from a verdict of false: an empty AnyValue goes back, along with
    // the callback's error.
    return std::pair<AnyValue, Error>{verdict ? AnyValue(*verdict) : AnyValue(), cb_err};
  };
  // Registered before the request is sent, so that the subject is already served when the proxy
  // starts to deliver. A second pull with the same pack and topic ends here, before any request.
  if (!bus.AddReplyerOnce(std::move(r))) {
    return RegisteredError(streamAndTopic);
  }
  // Carries the raised ackWaitMinute, not the caller's number, so both sides work with the same
  // wait.
  const ReqPullPackMessageApi request{std::string(streamAndTopic), "", ackWaitMinute,
                                      callbackSubject};
  // Nothing answers when no proxy runs: the pull then simply never delivers.
  (void)bus.RequestApi(PackSubject(pack, "pack.pull.message"), request, kDefaultTimeout);
  PrintPackLines("-----------------------pullPackMessage-------------------------------------",
                 pack, streamAndTopic, names);
  return Error();
}

}  // namespace comm
