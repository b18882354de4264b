#include "doc/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace doc {

namespace {

// Room for the digits and sign of any 64-bit integer.
constexpr std::size_t kIntegerRoom = 24;

}  // namespace

void JsonWriter::Expand(std::size_t n) {
  const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{1024}});
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(grown.get(), out_.get(), size_);
  out_ = std::move(grown);
  capacity_ = capacity;
}

void JsonWriter::Double(double value) {
  BeforeValue();
  End(comm::WriteJsonDouble(Room(comm::kJsonDoubleRoom), value));
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  char* at = Room(kIntegerRoom);
  End(std::to_chars(at, at + kIntegerRoom, value).ptr);
}

void JsonWriter::Uint(std::uint64_t value) {
  BeforeValue();
  char* at = Room(kIntegerRoom);
  End(std::to_chars(at, at + kIntegerRoom, value).ptr);
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  End(comm::WriteJsonString(Room(comm::JsonStringRoom(text.size())), text));
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  char* end = comm::WriteJsonString(Room(comm::JsonStringRoom(key.size()) + 1), key);
  *end++ = ':';
  End(end);
  after_key_ = true;
}

}  // namespace doc
