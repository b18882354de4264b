#pragma once
// What signed tokens and signed cookies are made of: unpadded base64url text, HMAC-SHA-256,
// and a comparison of signatures whose time does not depend on where they differ.
#include <optional>
#include <string>
#include <string_view>

namespace api {

std::string Base64UrlEncode(std::string_view bytes);
// No value for text outside the unpadded base64url alphabet or of an impossible length.
std::optional<std::string> Base64UrlDecode(std::string_view text);

// The 32-byte HMAC-SHA-256 of `data` under `key` (an empty key is a valid key).
std::string HmacSha256(std::string_view key, std::string_view data);

// Equal texts, compared in constant time for texts of one length.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace api
