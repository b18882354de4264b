#pragma once
// Bytes that travel inside JSON: written as a string in standard Base64 (comm/base64.h), the
// way the platform's services carry raw message bodies. Reading takes only that form (null
// reads as no bytes); anything else fails the decoding. Use EntityOf<ByteString>() for a
// responder whose requests are such strings.
#include <boost/json.hpp>
#include <string>

namespace comm {

struct ByteString {
  std::string bytes;
  bool operator==(const ByteString&) const = default;
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ByteString& b);
ByteString tag_invoke(boost::json::value_to_tag<ByteString>, const boost::json::value& in);

}  // namespace comm
