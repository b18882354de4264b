#pragma once
// A streaming JSON writer with the platform's number and text forms: doubles in the shortest
// form that reads back to the same value (exponent only below 1e-6 or from 1e21 up), "<", ">",
// "&", U+2028 and U+2029 escaped, invalid UTF-8 written as U+FFFD.
//
// Convention: a type that can be written as JSON has a free function
//   void WriteJson(doc::JsonWriter&, const T&);
// in its own namespace, found by argument-dependent lookup.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/json_text.h"
#include "doc/date_time.h"

namespace doc {

class JsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  // A key already in its JSON form, colon included: "name":
  void JsonKey(std::string_view json) {
    BeforeValue();
    Append(json.data(), json.size());
    after_key_ = true;
  }

  void String(std::string_view text) {
    BeforeValue();
    End(comm::WriteJsonString(Room(comm::JsonStringRoom(text.size())), text));
  }
  // A text known to need no escaping (hexadecimal digits, a date-time), quoted as it is.
  void PlainString(std::string_view text) {
    BeforeValue();
    char* at = Room(text.size() + 2);
    *at++ = '"';
    CopyBytes(at, text.data(), text.size());
    at[text.size()] = '"';
    End(at + text.size() + 1);
  }
  void Int(std::int64_t value) {
    BeforeValue();
    char* at = Room(kIntegerRoom);
    End(std::to_chars(at, at + kIntegerRoom, value).ptr);
  }
  void Uint(std::uint64_t value) {
    BeforeValue();
    char* at = Room(kIntegerRoom);
    End(std::to_chars(at, at + kIntegerRoom, value).ptr);
  }
  void Double(double value) {
    BeforeValue();
    End(comm::WriteJsonDouble(Room(comm::kJsonDoubleRoom), value));
  }
  void Bool(bool value) {
    BeforeValue();
    value ? Append("true", 4) : Append("false", 5);
  }
  void Null() {
    BeforeValue();
    Append("null", 4);
  }
  // Already-formed JSON text, written as one value.
  void Raw(std::string_view json) {
    BeforeValue();
    Append(json.data(), json.size());
  }

  // The text so far (a writer belongs to one thread).
  const std::string& str() const {
    text_.assign(out_.get(), size_);
    return text_;
  }
  std::string Take() {
    std::string text(out_.get(), size_);
    size_ = 0;
    return text;
  }

  // The server's local zone for the date-times of this text, asked of the environment once.
  const LocalZone& local_zone() {
    if (!local_zone_) local_zone_.emplace();
    return *local_zone_;
  }

  // Raw output.
  void Put(char c) { *Grow(1) = c; }
  void Append(const char* p, std::size_t n) { CopyBytes(Grow(n), p, n); }

 private:
  // Room for the digits and sign of any 64-bit integer.
  static constexpr std::size_t kIntegerRoom = 24;

  // The text grows in a buffer whose first size_ bytes are written, so that the many small
  // pieces of an answer are stores rather than calls.
  char* Grow(std::size_t n) {
    char* at = Room(n);
    size_ += n;
    return at;
  }
  // Where the next n bytes may be written; End says how many were.
  char* Room(std::size_t n) {
    if (capacity_ - size_ < n) Expand(n);
    return out_.get() + size_;
  }
  void End(const char* end) { size_ = static_cast<std::size_t>(end - out_.get()); }
  void Expand(std::size_t n);
  // Most pieces are a few bytes (keys, short texts): copied in two overlapping words
  // rather than by a call.
  static void CopyBytes(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n != 0) {
      std::memcpy(to, from, n);
    }
  }
  void BeforeValue() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!has_value_.empty()) {
      if (has_value_.back()) Put(',');
      has_value_.back() = 1;
    }
  }
  void Open(char c) {
    BeforeValue();
    Put(c);
    has_value_.push_back(0);
  }
  void Close(char c) {
    Put(c);
    has_value_.pop_back();
  }

  // Raw bytes, not a string: growing a string fills what it adds with zeros first.
  std::unique_ptr<char[]> out_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  mutable std::string text_;  // what str() hands out
  // One entry per open object or array: whether a value was written in it already.
  std::vector<std::uint8_t> has_value_;
  bool after_key_ = false;
  std::optional<LocalZone> local_zone_;
};

// The quoted, escaped form of a text, as JsonWriter::String writes it.
using comm::AppendJsonString;
// The number form of JsonWriter::Double; NaN and infinities have no JSON form and give "null".
using comm::AppendJsonDouble;

template <typename T>
std::string ToJson(const T& value) {
  JsonWriter w;
  WriteJson(w, value);
  return w.Take();
}

}  // namespace doc
