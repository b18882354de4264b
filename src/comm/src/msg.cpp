/*
 * Reads a received NATS message and answers it. Ack, Nak and Term share Acknowledge, which goes by
 * source_: a plain message is answered with a text on its reply subject, another through the
 * JetStream call it was given. Client failures come back as Errors.
 */
#include "comm/msg.h"

#include "nats_status.h"

namespace comm {
namespace {

// A string_view must not be built from a null pointer. The views point into the message and must
// not outlive it.
std::string_view TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::string_view Msg::Subject() const { return TextOrEmpty(natsMsg_GetSubject(msg_.get())); }

std::string_view Msg::Reply() const { return TextOrEmpty(natsMsg_GetReply(msg_.get())); }

std::string_view Msg::Data() const {
  const char* data = natsMsg_GetData(msg_.get());
  if (data == nullptr) return {};
  // The length comes from the client, so a body may contain zero bytes.
  return {data, static_cast<std::size_t>(natsMsg_GetDataLength(msg_.get()))};
}

bool Msg::IsNoResponders() const { return natsMsg_IsNoResponders(msg_.get()); }

Error Msg::Respond(std::string_view body) const {
  const std::string reply(Reply());
  if (reply.empty()) return Error("nats: message does not have a reply");
  const natsStatus s =
      natsConnection_Publish(nc_, reply.c_str(), body.data(), static_cast<int>(body.size()));
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

Error Msg::Acknowledge(std::string_view body, natsStatus (*jetstream_call)(natsMsg*, jsOptions*)) {
  // Without a reply subject this yields the error from Respond. The JetStream way ignores body.
  if (source_ == Source::kPlain) return Respond(body);
  const natsStatus s = jetstream_call(msg_.get(), nullptr);
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

Error Msg::Ack() { return Acknowledge("+ACK", natsMsg_Ack); }
Error Msg::Nak() { return Acknowledge("-NAK", natsMsg_Nak); }
Error Msg::Term() { return Acknowledge("+TERM", natsMsg_Term); }

std::pair<MsgMetadata, Error> Msg::Metadata() const {
  if (source_ == Source::kPlain) return {{}, Error("nats: not a JetStream message")};
  jsMsgMetaData* raw = nullptr;
  const natsStatus s = natsMsg_GetMetaData(&raw, msg_.get());
  if (s != NATS_OK) return {{}, NatsStatusError(s)};
  // Owns raw from here on, so every later return frees it.
  const JsMsgMetaDataPtr meta(raw);
  MsgMetadata out;
  out.Sequence = {meta->Sequence.Consumer, meta->Sequence.Stream};
  out.NumDelivered = meta->NumDelivered;
  out.NumPending = meta->NumPending;
  out.Timestamp = meta->Timestamp;
  out.Stream = TextOrEmpty(meta->Stream);
  out.Consumer = TextOrEmpty(meta->Consumer);
  out.Domain = TextOrEmpty(meta->Domain);
  return {std::move(out), Error()};
}

}  // namespace comm
