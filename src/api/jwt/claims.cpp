#include "api/jwt/claims.h"

#include <cmath>
#include <limits>

namespace jwt {
namespace {

const boost::json::value& Required(const boost::json::object& claims, std::string_view name,
                                   bool (boost::json::value::*has_type)() const noexcept,
                                   std::string_view type) {
  const boost::json::value* claim = claims.if_contains(name);
  if (claim == nullptr || !(claim->*has_type)()) {
    throw ClaimError("token claim \"" + std::string(name) + "\" is not " + std::string(type));
  }
  return *claim;
}

template <typename Int>
Int CutTowardZero(double value) {
  const double cut = std::trunc(value);
  if (cut <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (cut >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(cut);
}

}  // namespace

std::string StringClaim(const boost::json::object& claims, std::string_view name) {
  return std::string(Required(claims, name, &boost::json::value::is_string, "a text").get_string());
}

std::int32_t Int32Claim(const boost::json::object& claims, std::string_view name) {
  const boost::json::value& claim =
      Required(claims, name, &boost::json::value::is_number, "a number");
  return CutTowardZero<std::int32_t>(claim.to_number<double>());
}

JWTUser CoreIdentity(const boost::json::object& claims) {
  JWTUser user;
  user.ID = StringClaim(claims, "id");
  user.Phone = StringClaim(claims, "phone");
  user.Role = StringClaim(claims, "role");
  user.Parent = StringClaim(claims, "parent");
  return user;
}

std::int64_t Int64FromNumber(double value) { return CutTowardZero<std::int64_t>(value); }

}  // namespace jwt
