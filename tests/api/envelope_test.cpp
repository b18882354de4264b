// The envelope, the wrappers and the engine's routing behaviour, over loopback against a real
// listening service with handlers of the test's own.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <variant>

#include "api/engine/fault.h"
#include "api/live_server.h"
#include "api/logger.h"
#include "api/tokens.h"
#include "db/mongo.h"
#include "db/repo/repo_session.h"
#include "log/stdout_capture.h"

namespace {

using apitest::Call;
using apitest::Get;
using apitest::Headers;
using apitest::LiveServer;
namespace http = apitest::http;

// The result that Record hands back. The tests compare whole bodies as text, so a new field or
// name here shows up in each expected "lamp" body.
struct Sample {
  std::string name;
  int count = 0;
};
// The order of the keys matters: {"name":"lamp","count":2} is compared character by character, not
// as parsed JSON.
void WriteJson(doc::JsonWriter& w, const Sample& s) {
  w.BeginObject();
  w.Key("name");
  w.String(s.name);
  w.Key("count");
  w.Int(s.count);
  w.EndObject();
}

// A value of the wrong type, read as if it were right: the kind of fault a handler meets.
int WrongType() {
  // The variant holds the string, so std::get<int> throws std::bad_variant_access and no int is
  // ever returned.
  std::variant<int, std::string> value = std::string("text");
  return std::get<int>(value);
}

// A reply is a result followed by an error. The error is left empty here, which makes this a
// success with errorNo 200.
api::Reply Record(api::Context&, api::ApiSession&) { return {Sample{"lamp", 2}, {}}; }
api::Reply Failing(api::Context&, api::ApiSession&) { return {{}, api::NewError("ID不能为空")}; }
api::Reply Missing(api::Context&, api::ApiSession&) { return {{}, api::HTTPError{404, "没有"}}; }
// Wrapping puts the outer text in front of its cause, so the envelope is expected to read "find
// product: timeout".
api::Reply Wrapped(api::Context&, api::ApiSession&) {
  return {{}, comm::Error::Wrap(comm::Error("timeout"), "find product")};
}
// Neither a result nor an error. The expected answer depends on the kind of route: an empty body
// on open and token routes, an envelope with a null result on a debug route.
api::Reply Nothing(api::Context&, api::ApiSession&) { return {{}, {}}; }
// WrongType throws while the reply is still being built, so the engine gets an exception from this
// handler and not an error value.
api::Reply Fault(api::Context&, api::ApiSession&) { return {WrongType(), {}}; }
// There is no return statement, so this relies on RaiseFault not returning. Its text is expected
// as the envelope's result, where a fault without a text gives {}.
api::Reply TextFault(api::Context&, api::ApiSession&) { api::RaiseFault("no supplier"); }
// User is null on a route that checks no token, so it is tested before it is dereferenced. This
// lets one handler show who the caller is on open, token, key and debug routes.
api::Reply Me(api::Context&, api::ApiSession& s) {
  if (!s.User) return {std::string("no user"), {}};
  return {*s.User, {}};
}

// Paths here are relative to /zarn/t. LiveServer calls this before it starts the service's thread,
// so the routes are in place before the first request.
void AddTestRoutes(api::Service& svc) {
  api::ApiRouter r = svc.NewApiRouter("/zarn/t");
  r.Use(api::Logger());
  r.GET("/record", Record);
  // Record ignores the id. The route exists so that a decoded path parameter, such as one with a
  // line break, reaches the access line.
  r.GET("/echo/:id", Record);
  r.GET("/new-error", Failing);
  r.GET("/http-error", Missing);
  r.GET("/wrapped-error", Wrapped);
  r.GET("/nothing", Nothing);
  r.GET("/fault", Fault);
  r.GET("/text-fault", TextFault);
  r.GET("/me", Me);
  r.POST("/post", Record);
  r.GETJWT("/token/nothing", Nothing);
  r.GETJWT("/token/error", Failing);
  r.GETJWT("/token/me", Me);
  r.DeleteJWT("/token/item/:id", Record);
  // The caller's key must equal one of these exactly: "silver" is admitted, while "Gold" is
  // refused for its capital letter.
  r.GETJWTKEY("/key/me", Me, {"gold", "silver"});
  // An empty list admits nobody, not everybody: a caller with the key "gold" still gets 403.
  r.POSTJWTKEY("/key/none", Me, {});
  r.GETJWTTest("/debug/nothing", Nothing);
  r.GETJWTTest("/debug/me", Me);
  // The same handler as /fault, but a debug route is expected to describe the fault as "error"
  // instead of "系统异常".
  r.GETJWTTest("/debug/fault", Fault);
  r.POSTJWTTest("/debug/post", Failing);
  r.DeleteJWTTEST("/debug/item/:id", Me);
}

// One server is shared by the tests of this suite, so a test must leave it able to serve the next
// one. Settings that differ per case need a LiveServer of their own, as in the tests at the end.
class Envelope : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. The constructor returns when the port accepts
  // connections and throws if that takes longer than ten seconds, so the tests need no wait of
  // their own.
  static void SetUpTestSuite() { server_ = new LiveServer(AddTestRoutes); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static int port() { return server_->port(); }
  // The token is minted through the running service, so this can be called only between set-up and
  // tear-down of the suite.
  static std::string Bearer(const jwt::JWTUser& user = apitest::Customer()) {
    return "Bearer " + apitest::MintToken(server_->service(), user);
  }
  // Takes bare claims instead of a user, so that a test can leave a claim out or give it the wrong
  // type.
  static std::string BearerFor(const boost::json::object& claims) {
    return "Bearer " + apitest::HandMadeToken(claims);
  }
  static LiveServer* server_;
};
LiveServer* Envelope::server_ = nullptr;

// The id, phone and role are those of the Debug settings in TestConf, and parent repeats the id.
// Change them together.
constexpr char kDebugUser[] =
    R"({"id":"5f0c6b1e2a3b4c5d6e7f8091","parent":"5f0c6b1e2a3b4c5d6e7f8091","name":"",)"
    R"("phone":"13800000000","role":"tester","perms":"","state":0,"key":"","userType":0})";
constexpr char kCustomer[] =
    R"({"id":"64b7f0c2a1b2c3d4e5f60718","parent":"64b7f0c2a1b2c3d4e5f60700","name":"",)"
    R"("phone":"13900000001","role":"customer","perms":"","state":1,"key":"","userType":0})";

// The envelope of a success and of a failure.
std::string Ok(const std::string& result) {
  // The result is inserted as raw JSON, so a text needs its own quotes: Ok(R"("")") gives
  // "result":"", while Ok("null") gives a bare null.
  return R"({"errorNo":200,"result":)" + result + R"(,"errorDesc":""})";
}
// Here desc is put between quotes without escaping, so it must hold no quote, backslash or control
// character. The result is raw JSON, as in Ok.
std::string Fail(int error_no, const std::string& result, const std::string& desc) {
  return R"({"errorNo":)" + std::to_string(error_no) + R"(,"result":)" + result +
         R"(,"errorDesc":")" + desc + R"("})";
}

TEST_F(Envelope, HandlerResultsAndErrorsBecomeEnvelopes) {
  const Headers token{{"Authorization", Bearer()}};
  const std::string lamp = R"({"name":"lamp","count":2})";
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    std::string body;  // always with HTTP 200
    Headers headers = {};
  };
  using enum http::verb;
  // clang-format off
  const Case cases[] = {
      {"record", get, "/zarn/t/record", Ok(lamp)},
      {"empty text is a result", get, "/zarn/printr", Ok(R"("")")},
      {"NewError", get, "/zarn/t/new-error", Fail(500, "null", "ID不能为空")},
      {"HTTPError keeps its code", get, "/zarn/t/http-error", Fail(404, "null", "没有")},
      {"plain error with its causes", get, "/zarn/t/wrapped-error",
       Fail(500, "null", "find product: timeout")},
      {"no result on an open route", get, "/zarn/t/nothing", ""},
      {"no result on a token route", get, "/zarn/t/token/nothing", "", token},
      {"no result on a debug route", get, "/zarn/t/debug/nothing", Ok("null")},
      {"open route has no user", get, "/zarn/t/me", Ok(R"("no user")")},
      {"token route has the caller", get, "/zarn/t/token/me", Ok(kCustomer), token},
      {"token error", get, "/zarn/t/token/error", Fail(500, "null", "ID不能为空"), token},
      {"DELETE with a parameter", delete_, "/zarn/t/token/item/42", Ok(lamp), token},
      {"debug route has the configured user", get, "/zarn/t/debug/me", Ok(kDebugUser)},
      {"debug DELETE", delete_, "/zarn/t/debug/item/7", Ok(kDebugUser)},
      {"debug POST error", post, "/zarn/t/debug/post", Fail(500, "null", "ID不能为空")},
      {"fault", get, "/zarn/t/fault", Fail(500, "{}", "系统异常")},
      {"fault raised with a text carries it", get, "/zarn/t/text-fault",
       Fail(500, R"("no supplier")", "系统异常")},
      {"fault on a debug route", get, "/zarn/t/debug/fault", Fail(500, "{}", "error")},
      {"served after the faults", get, "/zarn/t/record", Ok(lamp)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const apitest::Answer a = Call(port(), c.method, c.target, c.headers);
    EXPECT_EQ(a.result_int(), 200u);
    EXPECT_EQ(a.body(), c.body);
    // An empty expected body stands for a reply with no envelope at all, so no JSON content type
    // is asked of it.
    if (!c.body.empty()) {
      EXPECT_EQ(a[http::field::content_type], "application/json; charset=utf-8");
    }
  }
}

TEST_F(Envelope, KeyCheckedRoutesAdmitOnlyTheListedKeys) {
  // The name is added because a token without one ends in a fault, which would hide the outcome of
  // the key check. The "no name" case goes back to the bare claims for that reason.
  const auto claims = apitest::With(apitest::CustomerClaims(), "name", "Ann");
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    boost::json::object claims;
    unsigned status;
    std::string body;
  };
  const std::string admitted =
      Ok(R"({"id":"64b7f0c2a1b2c3d4e5f60718","parent":"64b7f0c2a1b2c3d4e5f60700","name":"Ann",)"
         R"("phone":"13900000001","role":"customer","perms":"","state":1,"key":"silver",)"
         R"("userType":0})");
  // The HTTP status and errorNo are separate numbers: a refusal is HTTP 403 with errorNo 500
  // inside, while a fault on the same route is HTTP 200 with errorNo 500.
  const std::string refused = Fail(500, "null", "您没有权限");
  const Case cases[] = {
      {"listed key", http::verb::get, "/zarn/t/key/me", apitest::With(claims, "key", "silver"), 200,
       admitted},
      {"unlisted key", http::verb::get, "/zarn/t/key/me", apitest::With(claims, "key", "Gold"), 403,
       refused},
      {"no key", http::verb::get, "/zarn/t/key/me", claims, 403, refused},
      {"empty list", http::verb::post, "/zarn/t/key/none", apitest::With(claims, "key", "gold"),
       403, refused},
      {"no name is a fault", http::verb::get, "/zarn/t/key/me",
       apitest::With(apitest::CustomerClaims(), "key", "gold"), 200, Fail(500, "{}", "系统异常")},
      {"key of the wrong type is a fault", http::verb::get, "/zarn/t/key/me",
       apitest::With(claims, "key", 7), 200, Fail(500, "{}", "系统异常")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const apitest::Answer a =
        Call(port(), c.method, c.target, {{"Authorization", BearerFor(c.claims)}});
    EXPECT_EQ(a.result_int(), c.status);
    EXPECT_EQ(a.body(), c.body);
  }
}

TEST_F(Envelope, UnknownPathsAndTrailingSlashes) {
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    unsigned status;
    std::string location;  // for redirects
  };
  // A single trailing slash is redirected when the path without it is a route: 301 for GET, and
  // 307 for POST, which tells the client to repeat the method and body. With "/record//" one slash
  // less still leaves "/record/", and "/token/item" is no route, so both give 404.
  const Case cases[] = {
      {"unknown path", http::verb::get, "/zarn/nothing-here", 404, ""},
      {"known path, other method", http::verb::post, "/zarn/printr", 404, ""},
      {"no group prefix", http::verb::get, "/printr", 404, ""},
      {"HEAD of a GET route", http::verb::head, "/zarn/printr", 404, ""},
      {"GET with a trailing slash", http::verb::get, "/zarn/printr/", 301, "/zarn/printr"},
      {"the query is kept", http::verb::get, "/zarn/printr/?page=2&size=5", 301,
       "/zarn/printr?page=2&size=5"},
      {"POST with a trailing slash", http::verb::post, "/zarn/t/post/", 307, "/zarn/t/post"},
      {"a slash missing", http::verb::get, "/zarn/t/record//", 404, ""},
      {"parameter must not be empty", http::verb::delete_, "/zarn/t/token/item/", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Call does not follow redirects, so the 301 or 307 itself is what gets checked. It sends no
    // token either, so the DELETE case shows a path that matches nothing, not a refused caller.
    const apitest::Answer a = Call(port(), c.method, c.target);
    EXPECT_EQ(a.result_int(), c.status);
    if (c.status == 404) {
      EXPECT_EQ(a[http::field::content_type], "text/plain");
      // An answer to HEAD carries no body, and Call tells the parser to skip it, so there is
      // nothing to compare but the empty text.
      EXPECT_EQ(a.body(), c.method == http::verb::head ? "" : "404 page not found");
    } else {
      EXPECT_EQ(a[http::field::location], c.location);
    }
  }
}

TEST_F(Envelope, CrossOriginRequests) {
  // This must equal the Host header that Call sends, because the same-host cases depend on the
  // Origin naming that same host and port.
  const std::string own = "127.0.0.1:" + std::to_string(port());
  const std::string other = "http://shop.example";
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    Headers headers;
    unsigned status;
    // Such an answer is expected for OPTIONS from another origin on any path, even /no/such/path,
    // and without a token. OPTIONS with no Origin, or from the same host, goes on to the routes
    // and ends in 404, as none is registered for that method.
    bool preflight;     // the four headers and no body
    bool allow_origin;  // Access-Control-Allow-Origin "*"
  };
  using enum http::verb;
  // clang-format off
  const Case cases[] = {
      {"preflight to a route", options, "/zarn/t/token/me",
       {{"Origin", other}, {"Access-Control-Request-Method", "GET"}}, 204, true, true},
      {"preflight to any path", options, "/no/such/path", {{"Origin", "https://shop.example"}},
       204, true, true},
      {"GET from another origin", get, "/zarn/t/record", {{"Origin", other}}, 200, false, true},
      {"404 from another origin", get, "/nope", {{"Origin", other}}, 404, false, true},
      {"same host over http", get, "/zarn/t/record", {{"Origin", "http://" + own}}, 200, false,
       false},
      {"same host over https", options, "/zarn/t/record", {{"Origin", "https://" + own}}, 404,
       false, false},
      {"no Origin", options, "/zarn/t/record", {}, 404, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const apitest::Answer a = Call(port(), c.method, c.target, c.headers);
    EXPECT_EQ(a.result_int(), c.status);
    // Beast gives an empty string for a field that is not there, so "" here means that the header
    // must be absent.
    EXPECT_EQ(a[http::field::access_control_allow_origin], c.allow_origin ? "*" : "");
    if (c.preflight) {
      EXPECT_EQ(a[http::field::access_control_allow_methods], "GET,POST,PUT,PATCH,DELETE,HEAD");
      EXPECT_EQ(a[http::field::access_control_allow_headers],
                "Origin,Content-Length,Content-Type,Authorization");
      EXPECT_EQ(a[http::field::access_control_max_age], "43200");
      EXPECT_EQ(a.body(), "");
      // The header has to be missing altogether; a Content-Length of 0 would fail.
      EXPECT_EQ(a.find(http::field::content_length), a.end());
    }
  }
}

// Line breaks are dropped and a last line without one is still kept. An empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whole line must match, leading spaces included, so the padding in front of an address is
// checked too.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

TEST_F(Envelope, PrintrPrintsTenFreshIdentifiersAroundALineOfHyphens) {
  testlog::StdoutCapture capture;
  ASSERT_EQ(Get(port(), "/zarn/printr").result_int(), 200u);
  const std::vector<std::string> lines = Lines(capture.Text());
  const std::regex hex("^[0-9a-f]{24}$");
  std::vector<std::string> printed;  // the route's own eleven lines, in order
  for (const std::string& line : lines) {
    // Other output, such as the access lines, is captured as well, so only lines of 24 lower-case
    // hex digits or 42 hyphens are kept.
    if (std::regex_match(line, hex) || line == std::string(42, '-')) printed.push_back(line);
  }
  // This has to be an ASSERT: the index and the erase below need the eleven lines to be there.
  ASSERT_EQ(printed.size(), 11u) << capture.Text();
  EXPECT_EQ(printed[5], std::string(42, '-'));
  // With the hyphens at index 5 taken out, the ten identifiers remain. A set of size 10 then
  // proves that no two are equal.
  printed.erase(printed.begin() + 5);
  EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()).size(), 10u);
}

TEST_F(Envelope, PrintedLines) {
  struct Case {
    const char* what;
    std::string target;
    Headers headers;
    std::vector<std::string> lines;   // printed, each a whole line
    // Searched for as a substring of the whole output, line breaks included. That is why the
    // forged line is given as "\n[HTTP] forged": the words alone do appear, inside the escaped
    // path.
    std::vector<std::string> absent;  // never printed anywhere
  };
  const std::string peer = "      127.0.0.1=> ";
  // clang-format off
  const Case cases[] = {
      {"group access line with the peer", "/zarn/printr", {}, {peer + "/zarn/printr"}, {}},
      {"left-most forwarded address", "/zarn/printr",
       {{"X-Forwarded-For", "203.0.113.7, 10.0.0.1"}, {"X-Real-IP", "198.51.100.1"}},
       {"    203.0.113.7=> /zarn/printr"}, {}},
      {"real IP when nothing is forwarded", "/zarn/printr", {{"X-Real-IP", "198.51.100.1"}},
       {"   198.51.100.1=> /zarn/printr"}, {}},
      {"a forwarded text that is no address", "/zarn/printr", {{"X-Forwarded-For", "<script>"}},
       {peer + "/zarn/printr"}, {"<script>"}},
      {"long addresses stay whole", "/zarn/printr",
       {{"X-Forwarded-For", "2001:db8::1234:5678:9abc"}},
       {"2001:db8::1234:5678:9abc=> /zarn/printr"}, {}},
      {"no group line outside the group", "/nope", {}, {}, {"=> /nope"}},
      {"the query is masked", "/zarn/printr?token=eyJSECRET.x.y&page=2", {},
       {peer + "/zarn/printr"}, {"eyJSECRET"}},
      {"a decoded line break is escaped", "/zarn/t/echo/a%0A[HTTP]%20forged", {},
       {peer + "/zarn/t/echo/a\\n[HTTP] forged"}, {"\n[HTTP] forged"}},
      {"a decoded backslash is escaped", "/zarn/t/echo/a%5Cn", {},
       {peer + "/zarn/t/echo/a\\\\n"}, {}},
      {"token route error", "/zarn/t/token/error", {{"Authorization", Bearer()}}, {"ID不能为空"},
       {}},
      {"open route error is not printed", "/zarn/t/new-error", {}, {}, {"ID不能为空"}},
      {"fault report", "/zarn/t/text-fault", {}, {"recover success.", "no supplier"}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so that a line printed for an earlier case cannot satisfy or
    // spoil this one. It has to exist before the request is sent.
    testlog::StdoutCapture capture;
    Get(port(), c.target, c.headers);
    const std::string text = capture.Text();
    for (const std::string& line : c.lines)
      EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << text;
    // Every request gets the engine's access line, with its query masked.
    EXPECT_NE(text.find("[HTTP]"), std::string::npos) << text;
    if (c.target.find('?') != std::string::npos) {
      // The path and the two parameter names are those of the one case with a query. Another case
      // with a query needs its own expected text here.
      EXPECT_NE(text.find("/zarn/printr?token=***&page=***"), std::string::npos) << text;
    }
    // The case is picked by its name, so the two texts must stay the same for this check to run.
    // The leading line break requires "buf " to start a line.
    if (std::string(c.what) == "fault report") {
      EXPECT_NE(text.find("\nbuf "), std::string::npos) << text;
    }
  }
}

// Compares addresses, so true means that the session refers to the service's own handle and not to
// a copy. Without a handle CreateRepoCtx is expected to raise a fault, and the comparison is never
// reached.
api::Reply UsesTheStore(api::Context&, api::ApiSession& s) {
  const repo::RepoSession repo = s.CreateRepoCtx();
  return {&repo.Client == s.Svc->Mongo, {}};
}

TEST(ApiSession, CreateRepoCtxHandsOverTheServiceHandle) {
  db::MongoDB handle(comm::MongoClientPool{}, "zarn");  // opening makes no request
  struct Case {
    const char* what;
    db::MongoDB* mongo;
    std::string body;
  };
  const Case cases[] = {
      {"the service's handle", &handle, R"({"errorNo":200,"result":true,"errorDesc":""})"},
      {"no handle is a fault, not a crash", nullptr,
       R"({"errorNo":500,"result":"the service has no database handle","errorDesc":"系统异常"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own server because the handle belongs to the service. It is set in the
    // setup function, before the service runs. Both c and handle outlive the server, which is
    // stopped and joined at the end of each pass.
    LiveServer server([&c](api::Service& svc) {
      svc.Mongo = c.mongo;
      svc.NewApiRouter("/zarn").GET("/store", UsesTheStore);
    });
    EXPECT_EQ(Get(server.port(), "/zarn/store").body(), c.body);
  }
}

TEST(ServicePrefix, GroupPrefixIsSlashAndName) {
  struct Case {
    std::string name;
    std::string printr;
    std::string elsewhere;  // what is not a route then
  };
  // An empty name gives no prefix at all, not a double slash, and a slash inside a name is kept,
  // so "shop/v2" leads to /shop/v2/printr. The third column shows that the route is not reachable
  // under another prefix as well.
  const Case cases[] = {
      {"zarn", "/zarn/printr", "/printr"},
      {"", "/printr", "/zarn/printr"},
      {"shop/v2", "/shop/v2/printr", "/shop/printr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No setup is needed because the service brings the printr route itself. TestConf picks a free
    // port on each call.
    LiveServer server({}, apitest::TestConf(c.name));
    EXPECT_EQ(Get(server.port(), c.printr).body(), R"({"errorNo":200,"result":"","errorDesc":""})");
    EXPECT_EQ(Get(server.port(), c.elsewhere).result_int(), 404u);
  }
}

}  // namespace
