#pragma once
// Base64 text of bytes (RFC 4648): the standard form ("+" and "/", padded with "="), in which
// the platform's services carry raw bytes inside JSON, and base64url ("-" and "_", unpadded),
// in which signed tokens and cookies carry theirs. Decoding takes only its own form, and only
// text whose unused bits are zero, so that each byte string has exactly one text.
#include <optional>
#include <string>
#include <string_view>

namespace comm {

std::string EncodeBase64(std::string_view bytes);
std::optional<std::string> DecodeBase64(std::string_view text);

std::string EncodeBase64Url(std::string_view bytes);
std::optional<std::string> DecodeBase64Url(std::string_view text);

}  // namespace comm
