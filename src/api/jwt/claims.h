#pragma once
// A token's claims, and the identity read out of them. A claim that must be there and is
// missing or of the wrong type is a fault (ClaimError): the token was signed with our key, so
// the issuer broke its side of the contract.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "api/jwt/jwt_user.h"

namespace jwt {

// One top-level member of a JSON object, as the token checks look at it.
struct Claim {
  enum class Kind { kText, kNumber, kOther };  // other: true, false, null, an object, an array
  Kind kind = Kind::kOther;
  std::string_view text;  // of a text, its characters unescaped
  double number = 0;      // of a number, read as a double the way comm::ParseJson reads it
};

// Calls `member` for each top-level member of `json`, in order, with views valid only during
// the call; false when `json` is not exactly one JSON object (comm::ParseJson's syntax and
// limits), in which case some members may have been seen already. Nothing is built: this is
// what every request's token check reads its header and claims with.
bool ForEachMember(std::string_view json,
                   const std::function<void(std::string_view name, const Claim&)>& member);

// The top-level members of a token's claims, read once, without a JSON object: what the
// check and the wrappers behind it read. Of a name given twice the last stands, as in a JSON
// object.
class Claims {
 public:
  // No value when `json` is not one JSON object.
  static std::optional<Claims> Read(std::string_view json);

  std::optional<Claim> Find(std::string_view name) const;
  bool contains(std::string_view name) const { return Find(name).has_value(); }
  // Every name, in the order of the text, repeated names as often as they came.
  std::vector<std::string_view> Names() const;

 private:
  // Offsets into texts_, so that a moved or copied Claims stays valid.
  struct Member {
    std::size_t name_at, name_size;
    Claim::Kind kind;
    std::size_t text_at, text_size;
    double number;
  };
  std::string_view Slice(std::size_t at, std::size_t size) const {
    return std::string_view(texts_).substr(at, size);
  }

  std::string texts_;  // the names and texts, one after the other
  std::vector<Member> members_;
};

class ClaimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text claim; ClaimError when it is missing or not a text.
std::string StringClaim(const Claims& claims, std::string_view name);
// A numeric claim read as a double and cut toward zero to 32 bits (saturating at the ends of
// the range); ClaimError when it is missing or not a number.
std::int32_t Int32Claim(const Claims& claims, std::string_view name);
// A JWTUser with ID, Phone, Role and Parent from their text claims, each required.
JWTUser CoreIdentity(const Claims& claims);
// Whole seconds, cut toward zero and saturating like Int32Claim.
std::int64_t Int64FromNumber(double value);

}  // namespace jwt
