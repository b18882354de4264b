/*
 * Keeps a document either as its stored BSON bytes or as a vector of entries, and moves from the
 * first form to the second on demand. Const looks go through Decode, which fills entries_ once and
 * keeps the bytes; non-const access goes through Own, which decodes if needed and then drops them.
 * A non-null stored_ therefore means the bytes still describe the document. A new method that
 * changes entries_ must call Own first, and a const one must call Decode before reading them.
 */
#include "doc/value.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <mutex>
#include <utility>

#include "doc/element_reader.h"

namespace doc {

// The bytes a document was read from, right behind this header in one allocation. Their
// entries are made by the first look inside, under the lock, and published by `decoded` so
// that later looks need no lock.
struct Document::Stored {
  explicit Stored(std::size_t n) : size(n) {}
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(this + 1), size};
  }
  static Stored* Copy(std::span<const std::uint8_t> bytes) {
    // Header and bytes share one block: 100 bytes of BSON take sizeof(Stored) + 100, and `this +
    // 1` is where they start.
    auto* stored = new (::operator new(sizeof(Stored) + bytes.size())) Stored(bytes.size());
    std::memcpy(reinterpret_cast<std::uint8_t*>(stored + 1), bytes.data(), bytes.size());
    return stored;
  }

  const std::size_t size;
  std::atomic<bool> decoded{false};
  std::mutex decoding;
};

void Document::StoredDeleter::operator()(Stored* stored) const {
  // Mirrors Copy: the header is destroyed by hand, then the whole raw block is freed.
  stored->~Stored();
  ::operator delete(stored);
}

Document::Document(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  // Set lets a repeated key keep its first place and take its last value: a:1, b:2, a:3 becomes
  // a:3, b:2.
  for (const Entry& e : entries) Set(e.key, e.value);
}

Document Document::FromStored(const std::uint8_t* data, std::size_t len) {
  Document d;
  d.stored_.reset(Stored::Copy({data, len}));
  return d;
}

Document::Document(const Document& other) {
  // A copy of a document as it was read is one of its bytes, which writes as fast.
  if (other.stored_) {
    stored_.reset(Stored::Copy(other.stored_->bytes()));
  } else {
    entries_ = other.entries_;
  }
}

Document& Document::operator=(const Document& other) {
  // The copy is finished before the move replaces anything, so a failed allocation leaves this
  // document as it was.
  if (this != &other) *this = Document(other);
  return *this;
}

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void Document::Decode() const {
  if (!stored_ || stored_->decoded.load(std::memory_order_acquire)) return;
  std::lock_guard lock(stored_->decoding);
  // Another thread may have decoded while this one waited; filling entries_ again would invalidate
  // pointers its readers already hold.
  if (stored_->decoded.load(std::memory_order_relaxed)) return;
  Document read;
  ReadStoredDocument(DocumentBytes{stored_->bytes().data(), stored_->size}, read);
  entries_ = std::move(read.entries_);
  // Pairs with the acquire load above: a thread that sees true also sees the finished entries_. If
  // reading throws, the flag stays false and the next look tries again.
  stored_->decoded.store(true, std::memory_order_release);
}

void Document::Own() {
  if (!stored_) return;
  Decode();
  stored_.reset();
}

std::span<const std::uint8_t> Document::stored() const {
  if (!stored_) return {};
  return stored_->bytes();
}

const Value* Document::Find(std::string_view key) const {
  Decode();
  // The last entry wins when a stored document repeats a key, as the store itself reads it.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

const Value& Document::At(std::string_view key) const {
  const Value* value = Find(key);
  if (value == nullptr) throw std::out_of_range("no key " + std::string(key) + " in the document");
  return *value;
}

Value* Document::Find(std::string_view key) {
  Own();
  return const_cast<Value*>(std::as_const(*this).Find(key));
}

void Document::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

void Document::Append(std::string key, Value value) {
  Own();
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

Value& Document::AppendNull(std::string_view key) {
  Own();
  Entry& e = entries_.emplace_back();
  e.key.assign(key);
  return e.value;
}

bool Document::Erase(std::string_view key) {
  Own();
  // Removes every entry with the key; dropping just the last would let Find return an earlier
  // duplicate.
  const auto n = std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  return n != 0;
}

std::size_t Document::size() const {
  Decode();
  return entries_.size();
}

bool Document::empty() const {
  Decode();
  return entries_.empty();
}

void Document::reserve(std::size_t n) {
  Own();
  entries_.reserve(n);
}

Document::const_iterator Document::begin() const {
  Decode();
  return entries_.begin();
}

Document::const_iterator Document::end() const {
  Decode();
  return entries_.end();
}

Document::iterator Document::begin() {
  Own();
  return entries_.begin();
}

Document::iterator Document::end() {
  Own();
  return entries_.end();
}

bool operator==(const Document& a, const Document& b) {
  a.Decode();
  b.Decode();
  // Order and type both count: an int32 1 differs from an int64 1.
  return a.entries_ == b.entries_;
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace doc
