#pragma once
// Tokens for the tests: good ones from the service's own JwtCreateToken, and hand-made ones
// with any claims, algorithm and key, as a careless or hostile issuer would make them.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "api/engine/signing.h"
#include "api/service.h"

namespace apitest {

inline jwt::JWTUser Customer(std::int32_t state = 1) {
  jwt::JWTUser user;
  user.ID = "64b7f0c2a1b2c3d4e5f60718";
  user.Phone = "13900000001";
  user.Role = "customer";
  user.Parent = "64b7f0c2a1b2c3d4e5f60700";
  user.State = state;
  return user;
}

inline std::string MintToken(const api::Service& svc, const jwt::JWTUser& user = Customer()) {
  return svc.JWT->JwtCreateToken(user).token;
}

inline std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The claims a good token carries, to be spoiled one at a time.
inline boost::json::object CustomerClaims() {
  return {{"id", "64b7f0c2a1b2c3d4e5f60718"},
          {"phone", "13900000001"},
          {"role", "customer"},
          {"parent", "64b7f0c2a1b2c3d4e5f60700"},
          {"state", 1},
          {"exp", NowSeconds() + 600},
          {"orig_iat", NowSeconds()}};
}

// A token with the header {"alg": alg}: HS256 and HS384 signed under `key`, anything else
// ("none") unsigned.
inline std::string HandMadeToken(const boost::json::object& claims,
                                 const std::string& alg = "HS256",
                                 const std::string& key = "test-signing-key") {
  const std::string input = api::Base64UrlEncode(boost::json::serialize(
                                boost::json::object{{"alg", alg}, {"typ", "JWT"}})) +
                            "." + api::Base64UrlEncode(boost::json::serialize(claims));
  std::string signature;
  if (alg == "HS256" || alg == "HS384") {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(alg == "HS256" ? EVP_sha256() : EVP_sha384(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    signature.assign(reinterpret_cast<const char*>(mac), length);
  }
  return input + "." + api::Base64UrlEncode(signature);
}

inline boost::json::object With(boost::json::object claims, const std::string& name,
                                boost::json::value value) {
  claims[name] = std::move(value);
  return claims;
}

inline boost::json::object Without(boost::json::object claims, const std::string& name) {
  claims.erase(name);
  return claims;
}

}  // namespace apitest
