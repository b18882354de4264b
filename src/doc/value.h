#pragma once
// Documents read as string-keyed maps. Every value keeps the BSON type it was read with
// (an int32 stays an int32, an int64 an int64), and a value of a type without a C++ form here
// (binary, regular expression, timestamp, decimal128, ...) is carried as the raw element, so
// that a document read and written back is the document that was read.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "doc/date_time.h"
#include "doc/object_id.h"

namespace doc {

class Value;
struct Entry;

using Array = std::vector<Value>;

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// A BSON element of a type the model does not take apart, kept byte for byte as a one-element
// BSON document whose only key is "".
class RawElement {
 public:
  RawElement(std::uint8_t type, std::vector<std::uint8_t> element)
      : type_(type), element_(std::move(element)) {}
  std::uint8_t type() const { return type_; }
  const std::vector<std::uint8_t>& element() const { return element_; }
  friend bool operator==(const RawElement&, const RawElement&) = default;

 private:
  std::uint8_t type_;
  std::vector<std::uint8_t> element_;
};

// An ordered list of keys and values, in the order they were read or added.
//
// A document read from the store keeps its stored bytes until something changes it, and is
// taken apart only when something looks inside: most documents of a page go to an answer
// untouched, and writing them straight from their bytes costs a fraction of taking them apart
// first. Looking inside is safe from many threads at once, as for any value; changing, as
// always, is not.
class Document {
 public:
  using const_iterator = std::vector<Entry>::const_iterator;
  using iterator = std::vector<Entry>::iterator;

  Document();
  Document(std::initializer_list<Entry> entries);
  // A document of `len` stored bytes at `data`: a whole BSON document, copied.
  static Document FromStored(const std::uint8_t* data, std::size_t len);
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  // The value of a key that must be there; throws std::out_of_range when it is not, which the
  // HTTP wrapper's guard answers as an unexpected failure (as Value::Get of a wrong type).
  const Value& At(std::string_view key) const;
  // Replaces the value of `key` when it is there, else adds it at the end.
  void Set(std::string key, Value value);
  // Adds at the end without looking: a stored document's keys are kept as they came.
  void Append(std::string key, Value value);
  // The same, with the value filled in place by the caller (a null until then).
  Value& AppendNull(std::string_view key);
  bool Erase(std::string_view key);

  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  // The stored bytes while the document is as it was read; empty once anything may have
  // changed it (or for a document that was not read from the store).
  std::span<const std::uint8_t> stored() const;

  friend bool operator==(const Document&, const Document&);

 private:
  struct Stored;
  struct StoredDeleter {
    void operator()(Stored* stored) const;
  };
  // Takes the stored bytes apart into entries_, once.
  void Decode() const;
  // Before a change (or handing out what could make one): the entries are all there is.
  void Own();

  mutable std::vector<Entry> entries_;
  std::unique_ptr<Stored, StoredDeleter> stored_;
};

class Value {
 public:
  using Storage = std::variant<Null, bool, std::int32_t, std::int64_t, double, std::string, ObjectId,
                               DateTime, Document, Array, RawElement>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  Value(std::int32_t v) : v_(v) {}
  Value(std::int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(ObjectId v) : v_(v) {}
  Value(DateTime v) : v_(v) {}
  Value(Document v) : v_(std::move(v)) {}
  Value(Array v) : v_(std::move(v)) {}
  Value(RawElement v) : v_(std::move(v)) {}
  // A pointer other than a text would silently become a bool.
  template <typename T>
  Value(T*) = delete;

  bool IsNull() const { return std::holds_alternative<Null>(v_); }
  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(v_);
  }
  // The value as T; throws std::bad_variant_access when it holds another type, which the
  // HTTP wrapper's guard answers as an unexpected failure.
  template <typename T>
  const T& Get() const {
    return std::get<T>(v_);
  }
  template <typename T>
  T& Get() {
    return std::get<T>(v_);
  }
  template <typename T>
  const T* GetIf() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  T* GetIf() {
    return std::get_if<T>(&v_);
  }
  // Makes the value a T built from `args`, in place.
  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    return v_.template emplace<T>(std::forward<Args>(args)...);
  }
  const Storage& storage() const { return v_; }

  friend bool operator==(const Value&, const Value&);

 private:
  Storage v_;
};

struct Entry {
  std::string key;
  Value value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace doc
