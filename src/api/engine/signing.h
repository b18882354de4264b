#pragma once
// What signed tokens and signed cookies are made of: unpadded base64url text, HMAC-SHA-256,
// and a comparison of signatures whose time does not depend on where they differ.
#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace api {

std::string Base64UrlEncode(std::string_view bytes);
// No value for text outside the unpadded base64url alphabet or of an impossible length.
std::optional<std::string> Base64UrlDecode(std::string_view text);

// An HMAC-SHA-256 key set up once, for a key that signs or checks many times (the token
// key, the session key): the algorithm is looked up and the key's pads hashed when it is
// made, so that a signature costs the hashing of its data only. Signs from many threads at
// once.
class HmacSha256Key {
 public:
  explicit HmacSha256Key(std::string_view key);  // an empty key is a valid key
  // The 32-byte HMAC-SHA-256 of `data`.
  std::string Sign(std::string_view data) const;

 private:
  struct Free {
    void operator()(EVP_MAC_CTX* ctx) const;
  };
  std::shared_ptr<EVP_MAC_CTX> ready_;  // keyed, never changed: each thread works on a copy
  std::uint64_t id_;                    // which key a thread's copy is of
};

// The 32-byte HMAC-SHA-256 of `data` under `key`, for a key used once.
std::string HmacSha256(std::string_view key, std::string_view data);

// Equal texts, compared in constant time for texts of one length.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace api
