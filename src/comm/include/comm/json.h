#pragma once
// JSON on the bus: bodies of requests, replies and stream messages.
//
// Any type that Boost.JSON can convert (value_from / value_to, through tag_invoke or
// Boost.Describe) can be sent and received. Texts are written the way the platform's other
// services write them: doubles in the shortest form that reads back to the same value (an
// exponent only below 1e-6 or from 1e21 up), "<", ">", "&", U+2028 and U+2029 escaped, invalid
// UTF-8 as U+FFFD; NaN and infinities have no JSON form and fail the encoding.
#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "comm/error.h"

namespace comm {

// Stands for "no value" where an operation takes an optional request value or target.
struct Nothing {};
inline constexpr Nothing kNothing{};

namespace json_detail {

std::pair<std::string, Error> Write(const boost::json::value& value);
std::pair<boost::json::value, Error> Parse(std::string_view text);
Error ConversionError(const std::exception& e);

}  // namespace json_detail

// The JSON text of `value`, or an error when it has none.
template <typename T>
std::pair<std::string, Error> EncodeJson(const T& value) {
  if constexpr (std::is_same_v<T, boost::json::value>) {
    return json_detail::Write(value);
  } else {
    try {
      return json_detail::Write(boost::json::value_from(value));
    } catch (const std::exception& e) {
      return {std::string(), json_detail::ConversionError(e)};
    }
  }
}

// Decodes the JSON text into `out`; on error `out` is left as it was.
template <typename T>
Error DecodeJson(std::string_view text, T& out) {
  auto [parsed, err] = json_detail::Parse(text);
  if (err) return err;
  if constexpr (std::is_same_v<T, boost::json::value>) {
    out = std::move(parsed);
  } else {
    try {
      out = boost::json::value_to<T>(parsed);
    } catch (const std::exception& e) {
      return json_detail::ConversionError(e);
    }
  }
  return Error();
}

// A fresh value that a message body is decoded into before a callback sees it.
class JsonTarget {
 public:
  virtual ~JsonTarget() = default;
  virtual Error Decode(std::string_view body) = 0;
};

template <typename T>
class JsonTargetOf final : public JsonTarget {
 public:
  Error Decode(std::string_view body) override { return DecodeJson(body, value); }
  T value{};
};

// The value a callback was handed; throws std::bad_cast when the target holds another type.
template <typename T>
T& ValueOf(JsonTarget& target) {
  return dynamic_cast<JsonTargetOf<T>&>(target).value;
}

// Any value that can be encoded as JSON, kept until it is sent; empty stands for "nothing".
class AnyValue {
 public:
  AnyValue() = default;
  template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, AnyValue>)
  AnyValue(T value)  // NOLINT(google-explicit-constructor): handlers return plain values
      : encode_(std::make_shared<const std::function<std::pair<std::string, Error>()>>(
            [v = std::move(value)] { return EncodeJson(v); })) {}

  bool has_value() const { return encode_ != nullptr; }
  // The JSON text; "null" for nothing.
  std::pair<std::string, Error> Encode() const {
    if (!encode_) return {"null", Error()};
    return (*encode_)();
  }

 private:
  std::shared_ptr<const std::function<std::pair<std::string, Error>()>> encode_;
};

// Text form for printed lines: the JSON text, "<nil>" for nothing.
void AppendText(std::string& out, const AnyValue& value, bool detailed = false);

}  // namespace comm
