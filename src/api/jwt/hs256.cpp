/*
 * Makes and checks compact HS256 tokens. Signing encodes header and claims, joins them with a dot
 * and signs exactly those characters. Verifying goes the other way in a fixed order: segment
 * count, header algorithm, signature, then the claims and their times, so the claims are not
 * parsed until the signature over their encoded text has matched.
 */
#include "api/jwt/hs256.h"

#include <boost/json/serialize.hpp>
#include <optional>

#include "api/engine/signing.h"

namespace jwt {
namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// The header must be a JSON object naming HS256; of an "alg" given twice the last stands, as
// in a JSON object.
comm::Error CheckHeader(std::string_view segment) {
  // The header as SignHS256 and the platform's issuer write it, known good without reading it.
  static const std::string kUsual = api::Base64UrlEncode(kHeader);
  // Compares the encoded text, so a header with other spacing or member order is not refused here
  // but takes the slower path of decoding and reading it.
  if (segment == kUsual) return {};
  const std::optional<std::string> json = api::Base64UrlDecode(segment);
  bool hs256 = false;
  if (!json || !ForEachMember(*json, [&hs256](std::string_view name, const Claim& claim) {
        // Assigned on each "alg", not only on a match, so a later one with another value turns an
        // earlier HS256 back to false.
        if (name == "alg") hs256 = claim.kind == Claim::Kind::kText && claim.text == "HS256";
      })) {
    return comm::Error("token is malformed: could not decode the header");
  }
  if (!hs256) return comm::Error("invalid signing algorithm");
  return {};
}

// A time claim that, when present, must be a number satisfying `valid`.
template <typename Valid>
bool TimeClaimHolds(const Claims& claims, std::string_view name, Valid valid) {
  // An absent claim holds; a present one of another kind fails with the same message as a bad
  // time.
  const std::optional<Claim> claim = claims.Find(name);
  if (!claim) return true;
  return claim->kind == Claim::Kind::kNumber && valid(claim->number);
}

}  // namespace

std::string SignHS256(const boost::json::object& claims, const api::HmacSha256Key& key) {
  std::string signing_input =
      api::Base64UrlEncode(kHeader) + "." + api::Base64UrlEncode(boost::json::serialize(claims));
  const std::string signature = key.Sign(signing_input);
  return signing_input + "." + api::Base64UrlEncode(signature);
}

comm::Error VerifyHS256(std::string_view token, const api::HmacSha256Key& key, std::int64_t now,
                        Claims& claims) {
  // For "aa.bb.cc" first is 2 and second is 5: the signed part is the first 5 characters, the
  // claims are the 2 from position 3, the signature starts at 6.
  const std::size_t first = token.find('.');
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return comm::Error("token contains an invalid number of segments");
  }
  if (comm::Error header = CheckHeader(token.substr(0, first))) return header;
  const std::optional<std::string> signature = api::Base64UrlDecode(token.substr(second + 1));
  if (!signature || !api::ConstantTimeEqual(*signature, key.Sign(token.substr(0, second)))) {
    return comm::Error("signature is invalid");
  }
  const std::optional<std::string> payload_json =
      api::Base64UrlDecode(token.substr(first + 1, second - first - 1));
  std::optional<Claims> payload = payload_json ? Claims::Read(*payload_json) : std::nullopt;
  if (!payload) return comm::Error("token is malformed: could not decode the claims");

  const auto now_d = static_cast<double>(now);
  // An exp equal to now is already expired, while iat and nbf equal to now still pass.
  if (!TimeClaimHolds(*payload, "exp", [now_d](double exp) { return exp == 0 || now_d < exp; })) {
    return comm::Error("Token is expired");
  }
  if (!TimeClaimHolds(*payload, "iat", [now_d](double iat) { return iat <= now_d; })) {
    return comm::Error("Token used before issued");
  }
  if (!TimeClaimHolds(*payload, "nbf", [now_d](double nbf) { return nbf <= now_d; })) {
    return comm::Error("Token is not valid yet");
  }
  // The caller's claims are assigned only here, so after an error they are as they were passed in.
  claims = std::move(*payload);
  return {};
}

}  // namespace jwt
