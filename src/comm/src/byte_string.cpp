#include "comm/byte_string.h"

#include <stdexcept>

#include "comm/base64.h"

namespace comm {

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ByteString& b) {
  out = EncodeBase64(b.bytes);
}

ByteString tag_invoke(boost::json::value_to_tag<ByteString>, const boost::json::value& in) {
  if (in.is_null()) return {};
  const boost::json::string* text = in.if_string();
  if (text == nullptr) throw std::invalid_argument("bytes must be a Base64 JSON string");
  std::optional<std::string> bytes = DecodeBase64(*text);
  if (!bytes) throw std::invalid_argument("illegal Base64 data");
  return {std::move(*bytes)};
}

}  // namespace comm
