/*
 * Computes and compares HMAC-SHA-256 signatures through OpenSSL's EVP_MAC, and passes base64url
 * work on to comm. The constructor prepares one keyed state, and Sign works on a per-thread
 * duplicate of it, so threads share the original without a lock. An id ties each duplicate to its
 * key.
 */
#include "api/engine/signing.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <atomic>
#include <stdexcept>

#include "comm/base64.h"

namespace api {

std::string Base64UrlEncode(std::string_view bytes) { return comm::EncodeBase64Url(bytes); }

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  return comm::DecodeBase64Url(text);
}

void HmacSha256Key::Free::operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }

HmacSha256Key::HmacSha256Key(std::string_view key) {
  static std::atomic<std::uint64_t> last_id{0};
  // Ids start at 1, so the 0 in a fresh Copy matches no key. An address would not do instead,
  // since a new key can land where a destroyed one was.
  id_ = ++last_id;
  static const unsigned char kNoKey = 0;
  const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(
      EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
  if (!mac) throw std::runtime_error("HMAC-SHA-256: no HMAC");
  ready_.reset(EVP_MAC_CTX_new(mac.get()), Free());
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // EVP_MAC_init takes a null key pointer to mean that no key is given, and an empty view may hold
  // null, so an empty key points at a real byte with length 0.
  const unsigned char* key_bytes =
      key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
  if (!ready_ || EVP_MAC_init(ready_.get(), key_bytes, key.size(), params) != 1) {
    throw std::runtime_error("HMAC-SHA-256: the key cannot be set");
  }
}

std::string HmacSha256Key::Sign(std::string_view data) const {
  // Each thread keeps a copy of the keyed state of the key it used last and starts it afresh
  // for each message (an init without a key keeps the key): a copy per message cost several
  // allocations of every request's token check.
  struct Copy {
    std::uint64_t key = 0;
    std::unique_ptr<EVP_MAC_CTX, Free> ctx;
  };
  thread_local Copy copy;
  // Only the last key is remembered, so a thread that alternates between two keys duplicates the
  // state at each switch.
  if (copy.key != id_ || !copy.ctx) {
    copy.ctx.reset(EVP_MAC_CTX_dup(ready_.get()));
    copy.key = id_;
  }
  EVP_MAC_CTX* ctx = copy.ctx.get();
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (ctx == nullptr || EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      EVP_MAC_final(ctx, mac, &length, sizeof mac) != 1) {
    // A context that failed midway is dropped, so the thread's next call starts from a new
    // duplicate.
    copy.ctx.reset();
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(mac), length);
}

// The temporary key has a new id, so each call also displaces the copy this thread held of another
// key.
std::string HmacSha256(std::string_view key, std::string_view data) {
  return HmacSha256Key(key).Sign(data);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace api
