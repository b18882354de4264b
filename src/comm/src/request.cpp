/*
 * Sends requests over NATS and waits for the reply, in layers. RequestBody returns the raw bytes,
 * RequestEnvelope unpacks a NatsResponse from them, and RequestConfigOn asks for a named text
 * value through RequestApi. Errors from the transport, the decoding and the responder all come
 * back as Error.
 */
#include <stdexcept>

#include "comm/blocking.h"
#include "comm/nats_bus.h"
#include "comm/nats_errors.h"
#include "nats_status.h"

namespace comm {

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ReqConfiger& r) {
  out = boost::json::object{{"Name", r.Name}};
}

// The name is required and must be a string; unlike the fields of NatsResponse, it has no default
// to fall back on.
ReqConfiger tag_invoke(boost::json::value_to_tag<ReqConfiger>, const boost::json::value& in) {
  const boost::json::object* o = in.if_object();
  if (o == nullptr) throw std::invalid_argument("the request is not a JSON object");
  const auto* name = o->if_contains("Name");
  if (name == nullptr || !name->is_string()) {
    throw std::invalid_argument("the request has no text \"Name\"");
  }
  return ReqConfiger{std::string(name->get_string())};
}

std::pair<std::string, Error> NatsBus::RequestBody(std::string_view subject,
                                                   std::string_view body,
                                                   std::chrono::nanoseconds timeout) {
  // The client counts in whole milliseconds; a time-out that has passed already has.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  // Rounding up keeps a short wait alive: 1 ns becomes 1 ms and 1.2 ms becomes 2 ms. At zero or
  // below, nothing is sent.
  if (ms <= 0) return {std::string(), ErrNatsTimeout()};
  const std::string subj(subject);
  natsMsg* raw = nullptr;
  WillBlock();
  const natsStatus s = natsConnection_Request(&raw, nc.get(), subj.c_str(), body.data(),
                                              static_cast<int>(body.size()), ms);
  // Takes ownership before the status is checked, so every return below releases the message.
  const NatsMsgPtr reply(raw);
  if (s != NATS_OK) return {std::string(), NatsStatusError(s)};
  // A reply without a body may have a null data pointer, which std::string must not be given.
  const char* data = natsMsg_GetData(reply.get());
  return {std::string(data != nullptr ? data : "",
                      static_cast<std::size_t>(natsMsg_GetDataLength(reply.get()))),
          Error()};
}

// Writes result only on success; on any error the caller's string is left as it was.
Error NatsBus::RequestEnvelope(std::string_view subject, std::string_view body,
                               std::chrono::nanoseconds timeout, std::string& result) {
  auto [reply, err] = RequestBody(subject, body, timeout);
  if (err) return err;
  NatsResponse response;
  if (Error decode_err = DecodeJson(reply, response)) return decode_err;
  // Here the request itself succeeded and the responder reported a failure, so its own text
  // becomes the error.
  if (response.ErrorNo != 200) return Error(response.ErrorDesc);
  result = std::move(response.Result);
  return Error();
}

std::pair<std::string, Error> NatsBus::RequestConfigOn(std::string_view subject,
                                                       std::string_view name,
                                                       std::chrono::nanoseconds timeout) {
  std::string value;
  if (Error err = RequestApi(subject, ReqConfiger{std::string(name)}, timeout, &value)) {
    return {std::string(), err};
  }
  return {std::move(value), Error()};
}

}  // namespace comm
