/*
 * Guards routes with a token check and makes tokens of the same form. NewUitlsJwt turns the
 * configuration into one shared middleware at start-up, and MiddleFunc wraps it as a handler. For
 * each request, Check finds the token, verifies it, stores claims and identity in the context and
 * either passes control on or ends in Refuse. The middleware's state is set in its constructor and
 * only read afterwards, since its other methods are const.
 */
#include "api/jwt/utils_jwt.h"

#include <boost/json/object.hpp>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <stdexcept>

#include "api/engine/text.h"
#include "api/http_result.h"
#include "api/jwt/claims.h"
#include "api/jwt/hs256.h"
#include "doc/record.h"
#include "comm/print.h"
#include "log/log.h"

namespace jwt {
namespace {

constexpr std::string_view kDefaultRealm = "zarn jwt";

// The result of a refusal: the code and the message, as clients of the platform read them.
struct Refusal {
  int status;
  std::string token;
};
constexpr auto FieldsOf(doc::Tag<Refusal>) {
  return std::tuple{doc::Field("status", &Refusal::status), doc::Field("token", &Refusal::token)};
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::int64_t Seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// key_ is built from settings_.Key, which relies on settings_ being declared before it in the
// class.
JwtMiddleware::JwtMiddleware(MiddlewareSettings settings)
    : settings_(std::move(settings)), key_(settings_.Key) {
  if (settings_.Realm.empty()) settings_.Realm = kDefaultRealm;
  // Splits the lookup text into sources, kept in the order written: "header: Authorization, query:
  // token" becomes (kHeader, "Authorization"), then (kQuery, "token"). An item without a colon or
  // with an unknown kind is dropped.
  std::string_view rest = settings_.TokenLookup;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view kind = Trim(item.substr(0, colon));
    const std::string name(Trim(item.substr(colon + 1)));
    if (kind == "header") lookup_.emplace_back(Source::kHeader, name);
    if (kind == "query") lookup_.emplace_back(Source::kQuery, name);
    if (kind == "cookie") lookup_.emplace_back(Source::kCookie, name);
  }
  // Thrown only when no item was usable; at start-up NewUitlsJwt catches it and ends the process.
  if (lookup_.empty()) throw std::invalid_argument("token lookup names no source");
}

// The first source that yields a token wins. A source without one leaves its message in `error`
// and the search goes on, so the caller sees the message of a later source in place of an earlier
// one. The returned view may point into `held`, which therefore has to outlive it.
std::optional<std::string_view> JwtMiddleware::FindToken(const api::Context& c,
                                                         std::string& held,
                                                         std::string& error) const {
  for (const auto& [source, name] : lookup_) {
    switch (source) {
      case Source::kHeader: {
        const std::string_view value = c.Header(name);
        const std::size_t space = value.find(' ');
        if (value.empty()) {
          error = "auth header is empty";
        } else if (space == std::string_view::npos ||
                   value.substr(0, space) != settings_.TokenHeadName) {
          // The scheme is compared case-sensitively up to the first space: with "Bearer"
          // configured, "bearer abc" is invalid.
          error = "auth header is invalid";
        } else if (space + 1 < value.size()) {
          return value.substr(space + 1);
        }
        break;
      }
      case Source::kQuery:
        if (held = c.Query(name); !held.empty()) return held;
        error = "query token is empty";
        break;
      case Source::kCookie:
        if (held = c.Cookie(name).value_or(""); !held.empty()) return held;
        error = "cookie token is empty";
        break;
    }
  }
  return std::nullopt;
}

// `code` goes into the result's status, while the envelope's errorNo is 401 for every refusal,
// also for codes 400 and 403. Abort keeps the later handlers from running.
void JwtMiddleware::Refuse(api::Context& c, int code, const std::string& message) const {
  // The message hook, then the refusal hook, with the lines operators of the platform know.
  comm::Println("HTTPStatusMessageFunc", message);
  c.SetHeader("WWW-Authenticate", "JWT realm=" + settings_.Realm);
  c.Abort();
  comm::Println("xxxxx");
  comm::Println(message, code);
  api::ResultFail401(c, message, Refusal{code, message});
}

void JwtMiddleware::Check(api::Context& c) const {
  std::string held;
  std::string error;
  const std::optional<std::string_view> token = FindToken(c, held, error);
  if (!token) return Refuse(c, 401, error);

  // One reading of the clock serves both the verifier and the expiry test below.
  const std::int64_t now = Seconds(settings_.TimeFunc());
  Claims claims;
  if (const comm::Error verify = VerifyHS256(*token, key_, now, claims)) {
    return Refuse(c, 401, verify.Text());
  }
  // VerifyHS256 lets a missing exp pass, so it is refused here. Of a fraction only the whole
  // seconds count in the next test: at now = 100, an exp of 100.5 is cut to 100 and is still
  // admitted.
  const std::optional<Claim> exp = claims.Find("exp");
  if (!exp) return Refuse(c, 400, "missing exp field");
  // The verifier admits only a number here; an "exp" of 0 is what is still in the past.
  if (exp->kind != Claim::Kind::kNumber || Int64FromNumber(exp->number) < now) {
    return Refuse(c, 401, "token is expired");
  }

  // Both the identity and `admitted` have to be read before the moves below, which empty `claims`
  // and `user`. The context is filled even when the state then leads to a 403.
  JWTUser user = IdentityFromClaims(claims);  // a mistyped claim is the engine guard's fault
  const bool admitted = user.State > 0;
  c.Set(std::string(kClaimsKey), std::move(claims));
  c.Set(settings_.IdentityKey, std::move(user));
  if (!admitted) return Refuse(c, 403, "you don't have permission to access this resource");
  c.Next();
}

CreatedToken JwtMiddleware::CreateToken(const std::optional<JWTUser>& identity) const {
  // Cutting the clock to whole seconds first keeps `expire` equal to the exp claim: at 1000.7 with
  // a lifetime of 3600, orig_iat is 1000 and both say 4600.
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(settings_.TimeFunc());
  const auto expire = now + settings_.Timeout;
  boost::json::object claims;
  // Without an identity the token carries only its two times; Check would then fail on it with a
  // ClaimError, as the id claim is required.
  if (identity) {
    claims["id"] = identity->ID;
    claims["phone"] = identity->Phone;
    claims["role"] = identity->Role;
    claims["parent"] = identity->Parent;
    claims["state"] = identity->State;
  }
  claims["exp"] = Seconds(expire);
  claims["orig_iat"] = Seconds(now);
  try {
    return {SignHS256(claims, key_), expire, {}};
  } catch (const std::exception& e) {
    return {"", expire, comm::Error(e.what())};
  }
}

api::HandlerFunc UtilsJwt::MiddleFunc() const {
  // The handler holds its own shared_ptr, so the middleware lives as long as the handler, even if
  // the UtilsJwt is gone.
  return [middleware = jwt](api::Context& c) { middleware->Check(c); };
}

std::shared_ptr<UtilsJwt> NewUitlsJwt(const conf::AppConf& configuration) {
  MiddlewareSettings settings;
  settings.Realm = configuration.Jwt.Realm;
  settings.Key = configuration.Jwt.Key;
  const std::int64_t hours = configuration.Jwt.TimeoutHour == 0 ? 1 : configuration.Jwt.TimeoutHour;
  settings.Timeout = std::chrono::hours(hours);
  if (settings.Key.empty()) {
    logging::CurrentLogger()->Write(
        logging::Level::Warn,
        "the token key (Jwt.Key) is empty: anyone can sign tokens that this service accepts",
        std::source_location::current());
  }
  auto holder = std::make_shared<UtilsJwt>();
  try {
    holder->jwt = std::make_shared<const JwtMiddleware>(std::move(settings));
  } catch (const std::exception& e) {
    // A middleware that cannot be set up leaves every token route open or dead: stop here.
    std::fprintf(stderr, "%s JWT Error:%s\n", api::LocalTimeText("%Y/%m/%d %H:%M:%S").c_str(),
                 e.what());
    std::exit(1);
  }
  return holder;
}

JWTUser IdentityFromClaims(const Claims& claims) {
  JWTUser user = CoreIdentity(claims);
  // Without a state claim State keeps its default of 0, which Check refuses with 403; a state that
  // is present but not a number throws ClaimError instead.
  if (claims.contains("state")) user.State = Int32Claim(claims, "state");
  return user;
}

}  // namespace jwt
