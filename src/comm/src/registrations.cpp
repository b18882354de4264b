/*
 * Decodes message bodies into the type a registration asks for, and maps the reply envelope
 * NatsResponse to and from JSON.
 */
#include <stdexcept>

#include "comm/registrations.h"

namespace comm {

// Each call gets its own target from the factory, so messages do not share decoded state. An empty
// factory or a failed decode gives a null pointer with the error.
std::pair<std::shared_ptr<JsonTarget>, Error> DecodeEntity(const CreateEnity& entity,
                                                           std::string_view body) {
  if (!entity) return {nullptr, Error("json: no value to decode into")};
  std::shared_ptr<JsonTarget> value = entity();
  if (Error err = value->Decode(body)) return {nullptr, err};
  return {std::move(value), Error()};
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const NatsResponse& r) {
  boost::json::object o;
  o["ErrorNo"] = r.ErrorNo;
  o["ErrorDesc"] = r.ErrorDesc;
  o["Result"] = r.Result;
  out = std::move(o);
}

// A missing or null field keeps its default, but a field of the wrong type throws, as does a body
// that is not an object.
NatsResponse tag_invoke(boost::json::value_to_tag<NatsResponse>, const boost::json::value& in) {
  const boost::json::object* o = in.if_object();
  if (o == nullptr) throw std::invalid_argument("the reply envelope is not a JSON object");
  NatsResponse r;
  if (const auto* v = o->if_contains("ErrorNo"); v != nullptr && !v->is_null()) {
    r.ErrorNo = boost::json::value_to<std::int64_t>(*v);
  }
  if (const auto* v = o->if_contains("ErrorDesc"); v != nullptr && !v->is_null()) {
    r.ErrorDesc = boost::json::value_to<std::string>(*v);
  }
  if (const auto* v = o->if_contains("Result"); v != nullptr && !v->is_null()) {
    r.Result = boost::json::value_to<std::string>(*v);
  }
  return r;
}

}  // namespace comm
