/*
 * Answers one request message: the body is decoded, the registered callback runs, and its result
 * is sent back. Cb replies with the bare encoded value, Cb2 with a NatsResponse envelope; when
 * both are set, Cb is used.
 */
#include "comm/nats_bus.h"
#include "comm/print.h"

namespace comm {

// A failure that unwinds out of here is caught and printed by the subscription
// ("catch error "), and no reply is sent.
void NatsBus::HandleReplyerMessage(const NatsMsgReplyer& r, Msg& msg) {
  Println("replay for ", r.Subject);
  const auto [request, decode_err] = DecodeEntity(r.Entity, msg.Data());
  // A body that cannot be decoded gets no reply, so the requester learns of it by its time-out.
  if (decode_err) {
    msg.Term();
    Println("rplyer work msg err", decode_err.Text());
    return;
  }
  if (r.Cb) {
    const AnyValue reply = r.Cb(msg, *request);
    if (!reply.has_value()) return;
    auto [body, encode_err] = reply.Encode();
    // An empty body is still sent after a failed encoding, so the requester is not left waiting.
    if (encode_err) {
      Println("error reply for", r.Subject, reply);
      body.clear();
    }
    if (msg.Respond(body)) Println("error reply2 for", r.Subject, reply);
    return;
  }
  if (r.Cb2) {
    const auto [value, err] = r.Cb2(msg, *request);
    NatsResponse response;
    // RequestEnvelope reads these codes: 200 hands out Result, and anything else becomes an error
    // with the text of ErrorDesc.
    response.ErrorNo = 200;
    if (err) {
      Println("error reply for", r.Subject, value);
      response.ErrorDesc = err.Text();
      response.ErrorNo = 400;
    } else if (auto [text, encode_err] = value.Encode(); !encode_err) {
      response.Result = std::move(text);
    }
    if (msg.Respond(EncodeJson(response).first)) Println("error reply2 for", r.Subject, value);
  }
}

}  // namespace comm
