#include "doc/json_writer.h"

#include <algorithm>
#include <cstring>

namespace doc {

void JsonWriter::Expand(std::size_t n) {
  // A page of documents is a few kilobytes: room for one from the start, which costs a small
  // answer nothing since the bytes are not filled in first.
  const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(grown.get(), out_.get(), size_);
  out_ = std::move(grown);
  capacity_ = capacity;
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  char* end = comm::WriteJsonString(Room(comm::JsonStringRoom(key.size()) + 1), key);
  *end++ = ':';
  End(end);
  after_key_ = true;
}

}  // namespace doc
