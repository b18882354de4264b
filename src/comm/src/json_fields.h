#pragma once
// Reading the library's records from JSON objects: an absent or null key keeps the member's
// zero value, as peers that leave empty fields out expect; a value of the wrong type throws,
// which the decoding turns into its error.
#include <boost/json.hpp>
#include <stdexcept>
#include <string_view>

namespace comm {

inline const boost::json::object& ObjectOf(const boost::json::value& in, const char* what) {
  const boost::json::object* o = in.if_object();
  if (o == nullptr) throw std::invalid_argument(std::string(what) + " is not a JSON object");
  return *o;
}

template <typename T>
void ReadField(const boost::json::object& o, std::string_view key, T& out) {
  if (const auto* v = o.if_contains(key); v != nullptr && !v->is_null()) {
    out = boost::json::value_to<T>(*v);
  }
}

}  // namespace comm
