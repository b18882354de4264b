#include "api/jwt/hs256.h"

#include <boost/json/serialize.hpp>
#include <optional>

#include "api/engine/signing.h"
#include "comm/json_read.h"

namespace jwt {
namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

std::optional<boost::json::object> DecodeObject(std::string_view segment) {
  const std::optional<std::string> json = api::Base64UrlDecode(segment);
  if (!json) return std::nullopt;
  boost::system::error_code ec;
  boost::json::value value = comm::ParseJson(*json, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.get_object());
}

// A time claim that, when present, must be a number satisfying `valid`.
template <typename Valid>
bool TimeClaimHolds(const boost::json::object& claims, std::string_view name, Valid valid) {
  const boost::json::value* claim = claims.if_contains(name);
  if (claim == nullptr) return true;
  return claim->is_number() && valid(claim->to_number<double>());
}

}  // namespace

std::string SignHS256(const boost::json::object& claims, const api::HmacSha256Key& key) {
  std::string signing_input =
      api::Base64UrlEncode(kHeader) + "." + api::Base64UrlEncode(boost::json::serialize(claims));
  const std::string signature = key.Sign(signing_input);
  return signing_input + "." + api::Base64UrlEncode(signature);
}

comm::Error VerifyHS256(std::string_view token, const api::HmacSha256Key& key, std::int64_t now,
                        boost::json::object& claims) {
  const std::size_t first = token.find('.');
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return comm::Error("token contains an invalid number of segments");
  }
  const std::optional<boost::json::object> header = DecodeObject(token.substr(0, first));
  if (!header) return comm::Error("token is malformed: could not decode the header");
  const boost::json::value* alg = header->if_contains("alg");
  if (alg == nullptr || !alg->is_string() || alg->get_string() != "HS256") {
    return comm::Error("invalid signing algorithm");
  }
  const std::optional<std::string> signature = api::Base64UrlDecode(token.substr(second + 1));
  if (!signature || !api::ConstantTimeEqual(*signature, key.Sign(token.substr(0, second)))) {
    return comm::Error("signature is invalid");
  }
  std::optional<boost::json::object> payload =
      DecodeObject(token.substr(first + 1, second - first - 1));
  if (!payload) return comm::Error("token is malformed: could not decode the claims");

  const auto now_d = static_cast<double>(now);
  if (!TimeClaimHolds(*payload, "exp", [now_d](double exp) { return exp == 0 || now_d < exp; })) {
    return comm::Error("Token is expired");
  }
  if (!TimeClaimHolds(*payload, "iat", [now_d](double iat) { return iat <= now_d; })) {
    return comm::Error("Token used before issued");
  }
  if (!TimeClaimHolds(*payload, "nbf", [now_d](double nbf) { return nbf <= now_d; })) {
    return comm::Error("Token is not valid yet");
  }
  claims = std::move(*payload);
  return {};
}

}  // namespace jwt
