// The token's header and claims are read member by member, without a JSON object: the same
// texts must be refused as by comm::ParseJson, and each member must read as it would there.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "api/engine/signing.h"
#include "api/jwt/claims.h"
#include "api/jwt/hs256.h"
#include "api/live_server.h"
#include "comm/json_read.h"

namespace {

using jwt::Claim;

std::string Repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Each text read both ways; a JSON object built from it is the reference.
TEST(TokenClaims, ReadAsTheJsonObjectOfTheSameText) {
  // Forty nested arrays belong to the refused texts and thirty to the accepted ones, so the pair
  // brackets the nesting limit that both readers must share.
  const std::string deep = R"({"a":)" + Repeated("[", 40) + Repeated("]", 40) + "}";
  const std::string nested_ok = R"({"a":)" + Repeated("[", 30) + Repeated("]", 30) + "}";
  // Longer than the parser's buffer for unescaped text, so that it comes in parts.
  const std::string long_escaped = R"({"t":")" + Repeated(R"(\u00e9\")", 3000) + R"(",")" +
                                   Repeated(R"(k\n)", 3000) + R"(":1})";
  // The grouping below is for the reader only: what is expected of each text comes from
  // comm::ParseJson at run time, so a text in the wrong group would not fail.
  const std::string texts[] = {
      R"({})",
      R"( {"id":"5f1a2b3c4d5e6f7a8b9c0d1e","state":1,"exp":1797791314} )",
      R"({"exp":1.797791314E9,"iat":17977913e2,"nbf":-0.0,"x":1e400,"y":-1e-400,"z":0.1})",
      R"({"a":0.30000000000000004,"b":2.2250738585072011e-308,"c":1.7976931348623157e308})",
      R"({"big":18446744073709551615,"neg":-9223372036854775808,"odd":9007199254740993,)"
      R"("huge":123456789012345678901234567890})",
      R"({"t":"\u00e9\"\\\/\b\f\n\r\t","\u0069d":"x","s":"\ud83d\ude00","nul":"a\u0000b"})",
      R"({"id":"first","id":"last","state":"1","state":2})",
      R"({"o":{"id":"inner","state":9},"a":[1,"id",{"id":2}],"t":true,"f":false,"n":null})",
      nested_ok,
      long_escaped,
      // refused
      "",
      " ",
      "[]",
      R"([{"id":"x"}])",
      "1",
      R"("text")",
      "null",
      R"({"a":1} x)",
      R"({"a":1}{"b":2})",
      R"({"a":1,})",
      R"({"a":01})",
      R"({"a" 1})",
      R"({"a":NaN})",
      R"({/*c*/"a":1})",
      "{\"a\":\"\xff\"}",
      R"({"a":"\x"})",
      R"({"a":"\ud800"})",
      R"({"a":"unclosed})",
      R"({"a":1)",
      deep,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 120));
    boost::system::error_code ec;
    const boost::json::value reference = comm::ParseJson(text, ec);
    const std::optional<jwt::Claims> claims = jwt::Claims::Read(text);
    // Texts such as "[]", "1" and "null" are valid JSON but not objects, so the parse error alone
    // does not decide. An assertion, because the steps below need both sides to agree.
    ASSERT_EQ(claims.has_value(), !ec && reference.is_object());
    if (!claims) continue;
    const boost::json::object& object = reference.get_object();
    // A set, so that a name written twice in the text counts once, as it does in the reference
    // object.
    std::set<std::string> names;
    for (const std::string_view name : claims->Names()) names.emplace(name);
    EXPECT_EQ(names.size(), object.size());
    for (const auto& [name, value] : object) {
      SCOPED_TRACE(std::string(name));
      EXPECT_TRUE(names.contains(std::string(name)));
      const std::optional<Claim> claim = claims->Find(name);
      ASSERT_TRUE(claim);
      if (value.is_string()) {
        EXPECT_EQ(claim->kind, Claim::Kind::kText);
        EXPECT_EQ(claim->text, value.get_string());
      } else if (value.is_number()) {
        EXPECT_EQ(claim->kind, Claim::Kind::kNumber);
        // Exact equality on purpose: both sides must round alike, for example 9007199254740993,
        // which a double cannot hold.
        EXPECT_EQ(claim->number, value.to_number<double>());
      } else {
        // Objects, arrays, booleans and null share one kind; their content is not compared.
        EXPECT_EQ(claim->kind, Claim::Kind::kOther);
      }
    }
  }
}

TEST(TokenClaims, IdentityClaimsOfTheWrongTypeAreFaults) {
  const auto read = [](const std::string& json) { return jwt::Claims::Read(json).value(); };
  // The second "id" replaces the first, and the escaped parent must arrive as the UTF-8 bytes C3
  // A9 followed by a plain quote.
  const jwt::JWTUser user = jwt::CoreIdentity(
      read(R"({"id":"i","phone":"p","role":"r","parent":"\u00e9\"","id":"j"})"));
  EXPECT_EQ(user.ID, "j");
  EXPECT_EQ(user.Parent, "\xc3\xa9\"");

  // Besides wrong types, this has a claim that is absent at the top level: one inside a nested
  // object does not count, and "ID" is not "id". Both must throw just as a wrong type does.
  const std::string not_texts[] = {R"({"id":1})", R"({"id":{"x":"y"}})", R"({"id":["x"]})",
                                   R"({"id":null})", R"({"x":{"id":"inner"}})", R"({"ID":"x"})"};
  for (const std::string& json : not_texts) {
    SCOPED_TRACE(json);
    EXPECT_THROW(jwt::StringClaim(read(json), "id"), jwt::ClaimError);
  }
  const std::string not_numbers[] = {R"({"state":"1"})", R"({"state":true})",
                                     R"({"state":[1]})", R"({"o":{"state":1}})"};
  for (const std::string& json : not_numbers) {
    SCOPED_TRACE(json);
    EXPECT_THROW(jwt::Int32Claim(read(json), "state"), jwt::ClaimError);
  }
  struct Number {
    const char* json;
    std::int32_t state;
  };
  // Fractions are cut towards zero, so -2.5 gives -2 and not -3. Values outside the 32-bit range
  // stop at its nearest end: -1e10 gives the minimum, 1e300 the maximum.
  const Number numbers[] = {
      {R"({"state":1e0})", 1},
      {R"({"state":2.5E0})", 2},
      {R"({"state":-2.5})", -2},
      {R"({"state":-1e10})", std::numeric_limits<std::int32_t>::min()},
      {R"({"state":1e300})", std::numeric_limits<std::int32_t>::max()},
      {R"({"state":18446744073709551615})", std::numeric_limits<std::int32_t>::max()},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.json);
    EXPECT_EQ(jwt::Int32Claim(read(n.json), "state"), n.state);
  }
}

// Segments as a careless issuer could write them, signed with the key.
TEST(TokenClaims, VerifierReadsHeaderAndTimeClaimsMemberByMember) {
  const api::HmacSha256Key key(apitest::kKey);
  // Signs whatever text it is given, valid JSON or not, so that a refusal in the cases below comes
  // from reading the header or claims and not from a bad signature.
  const auto signed_token = [&key](const std::string& header, const std::string& claims) {
    const std::string input = api::Base64UrlEncode(header) + "." + api::Base64UrlEncode(claims);
    return input + "." + api::Base64UrlEncode(key.Sign(input));
  };
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  const std::string later = R"({"exp":1e10})";  // in the year 2286
  struct Case {
    std::string header;
    std::string claims;
    std::string error;  // "" when admitted
  };
  const Case cases[] = {
      {hs256, later, ""},
      {R"({"alg":"\u0048S256"})", later, ""},
      {R"({"alg":"none","alg":"HS256"})", later, ""},
      {R"({"alg":"HS256","alg":"none"})", later, "invalid signing algorithm"},
      {R"({"alg":["HS256"]})", later, "invalid signing algorithm"},
      {R"({"x":{"alg":"HS256"}})", later, "invalid signing algorithm"},
      {R"(["alg","HS256"])", later, "token is malformed: could not decode the header"},
      {hs256 + "x", later, "token is malformed: could not decode the header"},
      {hs256, R"({"exp":"1e10"})", "Token is expired"},
      {hs256, R"({"exp":1e10,"exp":1})", "Token is expired"},
      {hs256, R"({"exp":1e10,"o":{"exp":1}})", ""},
      {hs256, R"({"exp":1e10,"iat":1E10})", "Token used before issued"},
      {hs256, R"({"exp":1e10,"nbf":true})", "Token is not valid yet"},
      {hs256, R"({"exp":1e10,"nbf":1.0e9})", ""},
      {hs256, R"([{"exp":1e10}])", "token is malformed: could not decode the claims"},
      {hs256, R"({"exp":1e10)", "token is malformed: could not decode the claims"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " " + c.claims);
    jwt::Claims claims;
    // The current time is passed in as 1800000000, so the results do not depend on the clock: 1e10
    // lies after it, which suits "exp" but makes "iat" come from the future, while an "nbf" of
    // 1.0e9 has passed.
    const comm::Error error =
        jwt::VerifyHS256(signed_token(c.header, c.claims), key, 1800000000, claims);
    EXPECT_EQ(error ? error.Text() : "", c.error);
  }
}

}  // namespace
