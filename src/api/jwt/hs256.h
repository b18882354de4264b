#pragma once
// JSON Web Tokens signed with HMAC-SHA-256, the only algorithm this service accepts: a token
// that names any other ("none" included) is refused before its signature is looked at, and
// signatures are compared in constant time.
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/engine/signing.h"
#include "api/jwt/claims.h"
#include "comm/error.h"

namespace jwt {

// "header.claims.signature" for the claims, with the header {"alg":"HS256","typ":"JWT"}.
std::string SignHS256(const boost::json::object& claims, const api::HmacSha256Key& key);

// Checks the token's form, algorithm and signature, then its time claims against `now`
// (seconds since 1970): a numeric "exp" other than 0 must lie after now ("Token is expired",
// also for an "exp" that is not a number); "iat" and "nbf", when present, must not lie after
// now. On success fills `claims`; an "exp" of 0 or no "exp" pass here.
comm::Error VerifyHS256(std::string_view token, const api::HmacSha256Key& key, std::int64_t now,
                        Claims& claims);

}  // namespace jwt
