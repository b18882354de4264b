#pragma once
// A streaming JSON writer with the platform's number and text forms: doubles in the shortest
// form that reads back to the same value (exponent only below 1e-6 or from 1e21 up), "<", ">",
// "&", U+2028 and U+2029 escaped, invalid UTF-8 written as U+FFFD.
//
// Convention: a type that can be written as JSON has a free function
//   void WriteJson(doc::JsonWriter&, const T&);
// in its own namespace, found by argument-dependent lookup.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace doc {

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void String(std::string_view text);
  void Int(std::int64_t value);
  void Uint(std::uint64_t value);
  void Double(double value);
  void Bool(bool value);
  void Null();
  // Already-formed JSON text, written as one value.
  void Raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  std::string out_;
  // One entry per open object or array: whether a value was written in it already.
  std::vector<bool> has_value_;
  bool after_key_ = false;
};

// The quoted, escaped form of a text, as JsonWriter::String writes it.
void AppendJsonString(std::string& out, std::string_view text);
// The number form of JsonWriter::Double; NaN and infinities have no JSON form and give "null".
void AppendJsonDouble(std::string& out, double value);

template <typename T>
std::string ToJson(const T& value) {
  JsonWriter w;
  WriteJson(w, value);
  return w.Take();
}

}  // namespace doc
