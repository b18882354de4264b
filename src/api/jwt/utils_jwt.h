#pragma once
// The token check in front of the "token" routes, and the making of tokens of the same form.
// Tokens are HS256 JWTs under the configured key, issued by another service of the platform;
// this one only checks them.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/engine/context.h"
#include "api/engine/signing.h"
#include "api/jwt/claims.h"
#include "api/jwt/jwt_user.h"
#include "comm/error.h"
#include "conf/app_conf.h"

namespace jwt {

// Where the check keeps the caller's JWTUser in the request context.
inline constexpr std::string_view identityKey = "id";
// Where it keeps the verified claims (a jwt::Claims) for the wrappers.
inline constexpr std::string_view kClaimsKey = "JWT_PAYLOAD";

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct MiddlewareSettings {
  std::string Realm;                   // empty: "zarn jwt"
  std::string Key;                     // its bytes as they stand; an empty text is an empty key
  std::chrono::seconds Timeout{3600};  // lifetime of the tokens made here
  std::string IdentityKey{identityKey};
  // Sources tried in turn: "header: <name>", "query: <name>", "cookie: <name>".
  std::string TokenLookup = "header: Authorization, query: token, cookie: jwt";
  std::string TokenHeadName = "Bearer";
  Clock TimeFunc = [] { return std::chrono::system_clock::now(); };
};

struct CreatedToken {
  std::string token;  // empty when signing failed
  std::chrono::system_clock::time_point expire;
  comm::Error error;
};

// The configured token middleware.
class JwtMiddleware {
 public:
  explicit JwtMiddleware(MiddlewareSettings settings);

  // The check, for each request: find the token, verify it, build the identity, admit only
  // a positive state; a refusal is answered HTTP 200 with errorNo 401 and stops the chain.
  void Check(api::Context& c) const;
  // A token with the identity's claims (none when there is no identity), "exp" = now + the
  // lifetime and "orig_iat" = now.
  CreatedToken CreateToken(const std::optional<JWTUser>& identity) const;

  const MiddlewareSettings& settings() const { return settings_; }

 private:
  enum class Source { kHeader, kQuery, kCookie };
  // A view of the request, or of `held` when the token had to be decoded from the query or a
  // cookie.
  std::optional<std::string_view> FindToken(const api::Context& c, std::string& held,
                                            std::string& error) const;
  void Refuse(api::Context& c, int code, const std::string& message) const;

  MiddlewareSettings settings_;
  api::HmacSha256Key key_;  // settings_.Key, set up once for every token checked or made
  std::vector<std::pair<Source, std::string>> lookup_;
};

// Holder of the configured token middleware, shared by every token route.
struct UtilsJwt {
  std::shared_ptr<const JwtMiddleware> jwt;

  api::HandlerFunc MiddleFunc() const;
  CreatedToken JwtCreateToken(const std::optional<JWTUser>& identity) const {
    return jwt->CreateToken(identity);
  }
};

// From the configuration: realm, key, lifetime (Jwt.TimeoutHour hours, 0 meaning 1). An empty
// key is allowed (the issuer signs with the same bytes) but logged as a warning at start-up.
std::shared_ptr<UtilsJwt> NewUitlsJwt(const conf::AppConf& configuration);

// The identity the check builds: ID, Phone, Role, Parent from their text claims and State
// from "state" when present. A missing or mistyped one is a fault (ClaimError).
JWTUser IdentityFromClaims(const Claims& claims);

}  // namespace jwt
