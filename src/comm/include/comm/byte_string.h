#pragma once
// Bytes that travel inside JSON: written as a string in standard Base64 (RFC 4648 alphabet
// with "+" and "/", padded with "="), the way the platform's services carry raw message
// bodies. Reading takes only that form (null reads as no bytes); anything else fails the
// decoding. Use EntityOf<ByteString>() for a responder whose requests are such strings.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace comm {

struct ByteString {
  std::string bytes;
  bool operator==(const ByteString&) const = default;
};

std::string EncodeBase64(std::string_view bytes);
// None unless `text` is standard, padded Base64 whose unused bits are zero, so that each byte
// string has exactly one text.
std::optional<std::string> DecodeBase64(std::string_view text);

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ByteString& b);
ByteString tag_invoke(boost::json::value_to_tag<ByteString>, const boost::json::value& in);

}  // namespace comm
