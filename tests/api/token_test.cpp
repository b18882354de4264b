// The token check in front of the token routes, against a real listening service: where the
// token is looked for, what the verifier refuses, the claims' rules, the refusal's answer and
// printed lines, and tokens made by JwtCreateToken.
#include <gtest/gtest.h>

#include <atomic>

#include "api/jwt/hs256.h"
#include "api/live_server.h"
#include "api/tokens.h"
#include "log/stdout_capture.h"

namespace {

using apitest::Call;
using apitest::CustomerClaims;
using apitest::Get;
using apitest::HandMadeToken;
using apitest::Headers;
using apitest::LiveServer;
using apitest::With;
using apitest::Without;
namespace http = apitest::http;

// Answers with the user that the token check put into the session, so the body shows what was
// taken from the claims. It dereferences User, and so belongs only on routes behind the check.
api::Reply Me(api::Context&, api::ApiSession& s) { return {*s.User, {}}; }

void AddMe(api::Service& svc) { svc.NewApiRouter("/zarn").GETJWT("/me", Me); }

// The message stands twice, as "token" and as "errorDesc". The outer errorNo is 401 even when the
// inner status is another code, such as 403 for a forbidden state or 400 for a missing exp.
std::string Refusal(int code, const std::string& message) {
  return R"({"errorNo":401,"result":{"status":)" + std::to_string(code) + R"(,"token":")" +
         message + R"("},"errorDesc":")" + message + R"("})";
}

// The answer for the user of Customer() and CustomerClaims(), whose values must match these. Only
// the state varies between the cases.
std::string Admitted(int state) {
  return R"({"errorNo":200,"result":{"id":"64b7f0c2a1b2c3d4e5f60718","parent":"64b7f0c2a1b2c3d4e5f60700",)"
         R"("name":"","phone":"13900000001","role":"customer","perms":"","state":)" +
         std::to_string(state) + R"(,"key":"","userType":0},"errorDesc":""})";
}

// The header "Authorization: Bearer <token>".
Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
// The same for a hand-made token with these claims, signed as the issuer would.
Headers Bearer(const boost::json::object& claims) { return Bearer(HandMadeToken(claims)); }

TEST(TokenCheck, WhereTheTokenIsAndWhatIsAdmitted) {
  // One server takes all the cases in turn, so the last one can show that it still answers after
  // the requests that ended in a 500.
  LiveServer server(AddMe);
  const std::string good = apitest::MintToken(server.service());
  // Read once for the whole table. The offsets of 300 and 600 seconds are far larger than the time
  // the cases take, so none changes its meaning during the run.
  const std::int64_t now = apitest::NowSeconds();
  const std::string forbidden = Refusal(403, "you don't have permission to access this resource");
  const std::string none = Refusal(401, "cookie token is empty");
  const auto claims = CustomerClaims();
  // The token is looked for in the header, then the query, then the cookie. A header without the
  // exact "Bearer" head is passed over, and so is an empty "token=", but a token found in the
  // header is used even when the query has another. The state is cut toward zero before it is
  // judged: 0.5 becomes 0 and is forbidden, 1.9 becomes 1 and is admitted. "Token is expired" and
  // "token is expired" are two different answers, the second for an exp of 0.
  struct Case {
    const char* what;
    Headers headers;
    // Refusals also come with HTTP status 200 and tell the failure in the body. Only claims of the
    // wrong type, or a missing phone, lead to a 500.
    unsigned status;
    std::string body;  // "" with status 500: the empty body of the engine's fault guard
    std::string target = "/zarn/me";
  };
  // clang-format off
  const Case cases[] = {
      {"no token", {}, 200, none},
      {"header", Bearer(good), 200, Admitted(1)},
      {"lower-case head name", {{"Authorization", "bearer " + good}}, 200, none},
      {"head name alone", {{"Authorization", "Bearer"}}, 200, none},
      {"bad header, then the query", {{"Authorization", "Token " + good}}, 200, Admitted(1),
       "/zarn/me?token=" + good},
      {"query", {}, 200, Admitted(1), "/zarn/me?token=" + good},
      {"empty query, then the cookie", {{"Cookie", "a=b; jwt=" + good}}, 200, Admitted(1),
       "/zarn/me?token="},
      {"cookie", {{"Cookie", "jwt=" + good}}, 200, Admitted(1)},
      {"header wins over the query", Bearer(good), 200, Admitted(1), "/zarn/me?token=x.y.z"},
      {"not a token", Bearer("abc"), 200,
       Refusal(401, "token contains an invalid number of segments")},
      {"four segments", Bearer(good + ".x"), 200,
       Refusal(401, "token contains an invalid number of segments")},
      {"other key", Bearer(HandMadeToken(claims, "HS256", "other-key")), 200,
       Refusal(401, "signature is invalid")},
      {"other algorithm", Bearer(HandMadeToken(claims, "HS384")), 200,
       Refusal(401, "invalid signing algorithm")},
      {"unsigned", Bearer(HandMadeToken(claims, "none")), 200,
       Refusal(401, "invalid signing algorithm")},
      {"expired", Bearer(With(claims, "exp", now - 5)), 200, Refusal(401, "Token is expired")},
      {"exp not a number", Bearer(With(claims, "exp", "tomorrow")), 200,
       Refusal(401, "Token is expired")},
      {"exp 0", Bearer(With(claims, "exp", 0)), 200, Refusal(401, "token is expired")},
      {"no exp", Bearer(Without(claims, "exp")), 200, Refusal(400, "missing exp field")},
      {"issued in the future", Bearer(With(claims, "iat", now + 300)), 200,
       Refusal(401, "Token used before issued")},
      {"not valid yet", Bearer(With(claims, "nbf", now + 300)), 200,
       Refusal(401, "Token is not valid yet")},
      {"iat and nbf passed", Bearer(With(With(claims, "iat", now - 9), "nbf", now - 9)), 200,
       Admitted(1)},
      {"state 0", Bearer(With(claims, "state", 0)), 200, forbidden},
      {"state 0.5 is cut to 0", Bearer(With(claims, "state", 0.5)), 200, forbidden},
      {"state -2", Bearer(With(claims, "state", -2)), 200, forbidden},
      {"no state", Bearer(Without(claims, "state")), 200, forbidden},
      {"state 1.9 is cut to 1", Bearer(With(claims, "state", 1.9)), 200, Admitted(1)},
      {"numbers written with exponents",
       Bearer(With(With(claims, "state", 2.0), "exp", static_cast<double>(now + 600))), 200,
       Admitted(2)},
      {"name stays empty", Bearer(With(claims, "name", "Ann")), 200, Admitted(1)},
      {"id not a text", Bearer(With(claims, "id", 42)), 500, ""},
      {"no phone", Bearer(Without(claims, "phone")), 500, ""},
      {"state not a number", Bearer(With(claims, "state", "1")), 500, ""},
      {"served after the faults", Bearer(good), 200, Admitted(1)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const apitest::Answer a = Get(server.port(), c.target, c.headers);
    EXPECT_EQ(a.result_int(), c.status);
    EXPECT_EQ(a.body(), c.body);
    // The challenge header belongs to refusals alone. Admitted requests and the empty 500 answers
    // must not carry it, and a field that is absent reads as "".
    const bool refused = c.body.find(R"("errorNo":401)") != std::string::npos;
    EXPECT_EQ(a[http::field::www_authenticate], refused ? "JWT realm=zarn-test" : "");
  }
}

TEST(TokenCheck, RefusalPrintsTheHooksLines) {
  LiveServer server(AddMe);
  const Headers state0 = Bearer(With(CustomerClaims(), "state", 0));
  struct Case {
    Headers headers;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, {"HTTPStatusMessageFunc cookie token is empty", "xxxxx", "cookie token is empty 401"}},
      {state0,
       {"HTTPStatusMessageFunc you don't have permission to access this resource", "xxxxx",
        "you don't have permission to access this resource 403"}},
  };
  for (const Case& c : cases) {
    // A new capture for each case, made after the server has started, keeps the start's lines out
    // of the text.
    testlog::StdoutCapture capture;
    Get(server.port(), "/zarn/me", c.headers);
    const std::string text = capture.Text();
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      // Each search begins where the last line ended, so the lines must come in this order, though
      // others may stand between them. The newline makes sure that the printed line ends there
      // too.
      const std::size_t found = text.find(line + "\n", at);
      // Must stop the test: adding to npos would wrap around to a small position, and the search
      // would go on from there.
      ASSERT_NE(found, std::string::npos) << line << " in order in\n" << text;
      at = found + line.size();
    }
  }
}

TEST(TokenCheck, DefaultRealmWhenNoneIsConfigured) {
  conf::AppConf configuration = apitest::TestConf();
  // With no realm configured the challenge falls back to "zarn jwt".
  configuration.Jwt.Realm = "";
  LiveServer server(AddMe, configuration);
  EXPECT_EQ(Get(server.port(), "/zarn/me")[http::field::www_authenticate], "JWT realm=zarn jwt");
}

// The service's clock is turned forward to see a made token expire.
TEST(JwtCreateToken, PassesTheCheckUntilItsLifetimeHasPassed) {
  // Shared by the test and the clock function inside the server, and atomic because the server may
  // read it on another thread while the test sets it.
  auto offset = std::make_shared<std::atomic<std::int64_t>>(0);
  LiveServer server([offset](api::Service& svc) {
    // The middleware is held as const, so its clock cannot be changed in place. A copy of the
    // settings gets the new clock, and a middleware built from it is put in before AddMe registers
    // the route.
    jwt::MiddlewareSettings settings = svc.JWT->jwt->settings();
    settings.TimeFunc = [offset] {
      return std::chrono::system_clock::now() + std::chrono::seconds(offset->load());
    };
    svc.JWT->jwt = std::make_shared<const jwt::JwtMiddleware>(settings);
    AddMe(svc);
  });
  // Made while the offset is 0, so its lifetime counts from the real time.
  const jwt::CreatedToken made = server.service().JWT->JwtCreateToken(apitest::Customer());
  ASSERT_FALSE(made.error);
  const Headers auth = Bearer(made.token);
  struct Case {
    std::int64_t seconds_later;
    std::string body;
  };
  // The lifetime is 2 hours, 7200 seconds. The check at 7198 leaves two seconds for the test
  // itself to run, and 7201 is past the end however fast it runs.
  const Case cases[] = {
      {0, Admitted(1)},
      {2 * 3600 - 2, Admitted(1)},
      {2 * 3600 + 1, Refusal(401, "Token is expired")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds_later);
    // Sets the distance from the real time; the steps do not add up.
    offset->store(c.seconds_later);
    EXPECT_EQ(Get(server.port(), "/zarn/me", auth).body(), c.body);
  }
}

TEST(JwtCreateToken, ClaimsAndLifetime) {
  struct Case {
    const char* what;
    std::int64_t timeout_hour;
    bool with_identity;
    std::int64_t lifetime;
    // In alphabetical order, because the names found are sorted before they are compared.
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"identity",
       2,
       true,
       2 * 3600,
       {"exp", "id", "orig_iat", "parent", "phone", "role", "state"}},
      {"0 hours means 1",
       0,
       true,
       3600,
       {"exp", "id", "orig_iat", "parent", "phone", "role", "state"}},
      {"no identity", 5, false, 5 * 3600, {"exp", "orig_iat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    conf::AppConf configuration = apitest::TestConf();
    configuration.Jwt.TimeoutHour = c.timeout_hour;
    // No server is needed here: the holder is built straight from the configuration.
    const auto holder = jwt::NewUitlsJwt(configuration);
    const jwt::CreatedToken made = holder->JwtCreateToken(
        c.with_identity ? std::optional(apitest::Customer(3)) : std::nullopt);
    ASSERT_FALSE(made.error);
    jwt::Claims claims;
    // The claims are read back through the verifier, which also shows that the token is signed
    // with the configured key. A returned error is true, so false means it passed.
    ASSERT_FALSE(jwt::VerifyHS256(made.token, api::HmacSha256Key(apitest::kKey),
                                  apitest::NowSeconds(), claims));
    std::vector<std::string> keys;
    for (const std::string_view name : claims.Names()) keys.emplace_back(name);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys);
    const auto seconds = [&claims](std::string_view name) {
      return jwt::Int64FromNumber(claims.Find(name).value().number);
    };
    // The difference of two claims does not depend on when the test runs: 0 configured hours must
    // give 3600 seconds, and 5 hours 18000.
    EXPECT_EQ(seconds("exp") - seconds("orig_iat"), c.lifetime);
    // The expiry handed to the caller and the one inside the token must be the same second.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(made.expire), seconds("exp"));
    if (c.with_identity) {
      // Customer(3) differs from the default state of 1, so the value must have come from the user
      // passed in.
      EXPECT_EQ(jwt::Int32Claim(claims, "state"), 3);
      EXPECT_EQ(jwt::StringClaim(claims, "id"), "64b7f0c2a1b2c3d4e5f60718");
    }
  }
}

TEST(NewUitlsJwt, AnEmptyKeyWorksButIsLoggedAsAWarning) {
  conf::AppConf configuration = apitest::TestConf();
  configuration.Jwt.Key = "";
  // Starts before the server, since the warning is printed while the service is being set up.
  testlog::StdoutCapture capture;
  LiveServer server(AddMe, configuration);
  const std::string text = capture.Text();
  EXPECT_NE(text.find(R"("level":"warn")"), std::string::npos) << text;
  EXPECT_NE(text.find("Jwt.Key"), std::string::npos) << text;
  EXPECT_EQ(
      Get(server.port(), "/zarn/me", Bearer(HandMadeToken(CustomerClaims(), "HS256", ""))).body(),
      Admitted(1));
  EXPECT_EQ(Get(server.port(), "/zarn/me", Bearer(CustomerClaims())).body(),
            Refusal(401, "signature is invalid"));
}

}  // namespace
