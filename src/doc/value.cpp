#include "doc/value.h"

#include <algorithm>
#include <utility>

namespace doc {

Document::Document(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const Entry& e : entries) Set(e.key, e.value);
}

const Value* Document::Find(std::string_view key) const {
  // The last entry wins when a stored document repeats a key, as the store itself reads it.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Document::Find(std::string_view key) {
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
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

Value& Document::AppendNull(std::string_view key) {
  Entry& e = entries_.emplace_back();
  e.key.assign(key);
  return e.value;
}

bool Document::Erase(std::string_view key) {
  const auto n = std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  return n != 0;
}

std::size_t Document::size() const { return entries_.size(); }
bool Document::empty() const { return entries_.empty(); }
void Document::reserve(std::size_t n) { entries_.reserve(n); }
Document::const_iterator Document::begin() const { return entries_.begin(); }
Document::const_iterator Document::end() const { return entries_.end(); }
Document::iterator Document::begin() { return entries_.begin(); }
Document::iterator Document::end() { return entries_.end(); }

bool operator==(const Document& a, const Document& b) { return a.entries_ == b.entries_; }

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace doc
