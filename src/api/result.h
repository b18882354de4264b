#pragma once
// What a handler answers with: no result at all, or a value that can be written as JSON (a
// record, an identifier, a text, a page, a number...). "No result" and an empty result differ:
// the empty text "" is a result, and only a result gets an envelope from the wrappers.
//
// A value of type T is a result when it is a text, a number or a bool, or when a free
//   void WriteJson(doc::JsonWriter&, const T&)
// is found for it by argument-dependent lookup.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "doc/json_writer.h"

namespace api {

class Result {
 public:
  Result() = default;  // no result

  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, Result>)
      Result(T&& value)  // NOLINT(google-explicit-constructor): handlers return plain values
      : value_(MakeModel(std::forward<T>(value))) {}

  // A result that is JSON null.
  static Result Null();

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // The value; null when there is none.
  void Write(doc::JsonWriter& w) const;

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void Write(doc::JsonWriter& w) const = 0;
  };
  template <typename T>
  struct Model final : Concept {
    explicit Model(T v) : value(std::move(v)) {}
    void Write(doc::JsonWriter& w) const override {
      if constexpr (std::is_same_v<T, std::string>) {
        w.String(value);
      } else if constexpr (std::is_same_v<T, bool>) {
        w.Bool(value);
      } else if constexpr (std::is_integral_v<T>) {
        w.Int(static_cast<std::int64_t>(value));
      } else if constexpr (std::is_floating_point_v<T>) {
        w.Double(static_cast<double>(value));
      } else {
        WriteJson(w, value);
      }
    }
    T value;
  };
  template <typename T>
  static std::shared_ptr<const Concept> MakeModel(T&& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_convertible_v<const V&, std::string_view>) {
      return std::make_shared<const Model<std::string>>(std::string(std::string_view(value)));
    } else {
      return std::make_shared<const Model<V>>(std::forward<T>(value));
    }
  }

  std::shared_ptr<const Concept> value_;
};

inline void WriteJson(doc::JsonWriter& w, const Result& result) { result.Write(w); }

}  // namespace api
