#pragma once
// Reading the identity out of a token's claims. A claim that must be there and is missing or
// of the wrong type is a fault (ClaimError): the token was signed with our key, so the issuer
// broke its side of the contract.
#include <boost/json/object.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/jwt/jwt_user.h"

namespace jwt {

class ClaimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text claim; ClaimError when it is missing or not a text.
std::string StringClaim(const boost::json::object& claims, std::string_view name);
// A numeric claim read as a double and cut toward zero to 32 bits (saturating at the ends of
// the range); ClaimError when it is missing or not a number.
std::int32_t Int32Claim(const boost::json::object& claims, std::string_view name);
// A JWTUser with ID, Phone, Role and Parent from their text claims, each required.
JWTUser CoreIdentity(const boost::json::object& claims);
// Whole seconds, cut toward zero and saturating like Int32Claim.
std::int64_t Int64FromNumber(double value);

}  // namespace jwt
