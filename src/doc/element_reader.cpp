/*
 * Sizes the values that ElementReader::Next has no case of its own for, and points a libbson
 * iterator at an element already located. Next passes the bytes left before the document's final
 * zero as `room` and steps over the size it gets back; no value makes it stop reading.
 */
#include "doc/element_reader.h"

namespace doc {

std::optional<std::size_t> RawValueSize(DocumentBytes document, const Element& e, std::size_t room) {
  const std::uint8_t* const value = e.value();
  std::optional<std::size_t> size;
  switch (e.type()) {
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_MINKEY:
    case BSON_TYPE_MAXKEY:
      size = 0;
      break;
    case BSON_TYPE_TIMESTAMP:
      size = 8;
      break;
    case BSON_TYPE_DECIMAL128:
      size = 16;
      break;
    case BSON_TYPE_CODE:
    case BSON_TYPE_SYMBOL:
      size = TextSize(value, room);
      break;
    case BSON_TYPE_DBPOINTER:
      // The text is followed by a 12-byte object id, which TextSize does not count.
      if (const auto text = TextSize(value, room)) size = *text + 12;
      break;
    case BSON_TYPE_CODEWSCOPE:
    case BSON_TYPE_BINARY:
      // A binary's length leaves out itself and its subtype; code with scope counts itself.
      if (room >= 4) size = LoadUint32(value) + std::size_t{e.type() == BSON_TYPE_BINARY ? 5u : 0u};
      break;
    case BSON_TYPE_REGEX: {  // the pattern and the options, each ending in a zero
      const auto* pattern_end = static_cast<const std::uint8_t*>(std::memchr(value, 0, room));
      if (pattern_end == nullptr) break;
      // With the bytes "a", 0, "i", 0 and a room of 10, the options search gets 8 bytes and the
      // size is 4.
      const std::size_t rest = room - static_cast<std::size_t>(pattern_end + 1 - value);
      const auto* options_end = static_cast<const std::uint8_t*>(std::memchr(pattern_end + 1, 0, rest));
      if (options_end != nullptr) size = static_cast<std::size_t>(options_end + 1 - value);
      break;
    }
    default:  // not a type: nothing after it can be read
      break;
  }
  bson_iter_t iter;
  // Some sizes above are sums not yet held against `room`, so this comparison must stay.
  if (!size || *size > room || !RawIter(document, e, iter)) return std::nullopt;
  return size;
}

bool RawIter(DocumentBytes document, const Element& e, bson_iter_t& iter) {
  return bson_iter_init_from_data_at_offset(&iter, document.data, document.len,
                                            static_cast<std::uint32_t>(e.start - document.data),
                                            static_cast<std::uint32_t>(e.key_size));
}

}  // namespace doc
