// The session middleware: nothing is sent unless a handler saves the session; a saved session
// comes back with its cookie; a forged, altered or foreign-key cookie gives an empty session.
#include "api/engine/session.h"

#include <gtest/gtest.h>

#include "api/live_server.h"

namespace {

using apitest::Get;
using apitest::LiveServer;
namespace http = apitest::http;

void AddSessionRoutes(api::Service& svc) {
  svc.Web.Handle("GET", "/session/save", {[](api::Context& c) {
                   api::Session& s = api::DefaultSession(c);
                   s.Set("cart", c.Query("cart"));
                   s.Save();
                 }});
  svc.Web.Handle("GET", "/session/read", {[](api::Context& c) {
                   // The fallback text makes an empty session visible in the body, so each case
                   // can compare plain strings.
                   c.Data(200, "text/plain", api::DefaultSession(c).Get("cart").value_or("<none>"));
                 }});
}

// The cookie pair ("dcsession=...") of a Set-Cookie value.
std::string CookiePair(const apitest::Answer& a) {
  // Cuts the attributes off: "dcsession=abc; HttpOnly" gives "dcsession=abc". Without a ';' the
  // whole value is kept, as find returns npos.
  const std::string set_cookie(a[http::field::set_cookie]);
  return set_cookie.substr(0, set_cookie.find(';'));
}

TEST(Sessions, SavedSessionsComeBackAndForgedOnesDoNot) {
  LiveServer server(AddSessionRoutes);
  EXPECT_EQ(Get(server.port(), "/zarn/printr").count(http::field::set_cookie), 0u);

  const apitest::Answer saved = Get(server.port(), "/session/save?cart=lamp");
  const std::string set_cookie(saved[http::field::set_cookie]);
  EXPECT_EQ(set_cookie.rfind("dcsession=", 0), 0u) << set_cookie;
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
  const std::string cookie = CookiePair(saved);

  // The second server differs from the first in its session key only, so a refusal there comes
  // from the key.
  api::HttpOptions other_key = apitest::TestOptions();
  other_key.session_key = "another-key!";
  LiveServer other(AddSessionRoutes, apitest::TestConf(), other_key);

  std::string altered = cookie;
  // The replacement always differs from the original character: 'A' becomes 'B' and anything else
  // becomes 'A'.
  altered[altered.size() - 5] = altered[altered.size() - 5] == 'A' ? 'B' : 'A';
  const std::string value = cookie.substr(cookie.find('=') + 1);
  // Replaces what precedes the first '.' with "1" and keeps the rest unchanged: "dcsession=23.xyz"
  // would become "dcsession=1.xyz".
  const std::string restamped = "dcsession=1" + value.substr(value.find('.'));
  struct Case {
    const char* what;
    int port;
    std::string cookie;
    std::string cart;
  };
  // The first case shows that reading works at all; without it, a server that lost every session
  // would pass the others.
  const Case cases[] = {
      {"its own cookie", server.port(), cookie, "lamp"},
      {"no cookie", server.port(), "", "<none>"},
      {"altered signature", server.port(), altered, "<none>"},
      {"other time stamp", server.port(), restamped, "<none>"},
      {"not a session", server.port(), "dcsession=hello", "<none>"},
      {"signed with another key", other.port(), cookie, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apitest::Headers headers;
    // An empty cookie means the request carries no Cookie header, rather than one with an empty
    // value.
    if (!c.cookie.empty()) headers["Cookie"] = c.cookie;
    EXPECT_EQ(Get(c.port, "/session/read", headers).body(), c.cart);
  }
}

}  // namespace
