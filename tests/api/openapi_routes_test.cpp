// The API reference (api/openapi.yaml) names exactly the routes the service registers: a
// route added without its documentation, or documentation left behind by a removed route,
// fails here.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "api/engine/route_tree.h"
#include "api/service.h"
#include "live_server.h"

namespace {

using Route = api::RouteTree::Route;

// Turns a document key such as "get" into "GET", the form in which routes are registered. The cast
// to unsigned char is needed because std::toupper is undefined for negative char values.
std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// "/a/{id}" -> "/a/:id"; in a path item marked x-catch-all the last parameter takes the rest
// of the path: "/public/{filepath}" -> "/public/*filepath".
std::string RoutePath(const std::string& documented, bool catch_all) {
  std::string out;
  // With no parameter in the path this is npos, which no index equals, so a catch-all mark then
  // changes nothing.
  const std::size_t last = documented.rfind('{');
  for (std::size_t i = 0; i < documented.size(); ++i) {
    if (documented[i] == '{') {
      out.push_back(catch_all && i == last ? '*' : ':');
    } else if (documented[i] != '}') {
      out.push_back(documented[i]);
    }
  }
  return out;
}

// Makes one route for each method key under each path. A path item also holds keys that are not
// methods, such as x-catch-all, so keys outside kMethods are skipped.
std::vector<Route> DocumentedRoutes(const YAML::Node& document) {
  static const std::set<std::string> kMethods = {"get",     "put",  "post",  "delete",
                                                 "options", "head", "patch", "trace"};
  std::vector<Route> out;
  for (const auto& path : document["paths"]) {
    // The mark is optional, and as<bool>() throws on an absent node, so IsDefined has to be tested
    // first.
    const bool catch_all = path.second["x-catch-all"].IsDefined() &&
                           path.second["x-catch-all"].as<bool>();
    for (const auto& item : path.second) {
      const std::string key = item.first.as<std::string>();
      if (kMethods.count(key) != 0) {
        out.push_back({Upper(key), RoutePath(path.first.as<std::string>(), catch_all)});
      }
    }
  }
  return out;
}

std::vector<Route> Sorted(std::vector<Route> routes) {
  // Ordering by path and then by method puts equal routes side by side, which the adjacent_find
  // check for duplicates relies on.
  std::sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) {
    return a.path != b.path ? a.path < b.path : a.method < b.method;
  });
  return routes;
}

// Writes one line per route in the order given, so comparing two descriptions also compares their
// order.
std::string Describe(const std::vector<Route>& routes) {
  std::string out;
  for (const Route& r : routes) out += "  " + r.method + " " + r.path + "\n";
  return out;
}

// The routes of `a` that `b` lacks.
std::vector<Route> Missing(const std::vector<Route>& a, const std::vector<Route>& b) {
  // Compares membership, not counts: a route listed twice in `a` and once in `b` is not missing.
  // Duplicates therefore need a check of their own.
  std::vector<Route> out;
  for (const Route& r : a) {
    if (std::find(b.begin(), b.end(), r) == b.end()) out.push_back(r);
  }
  return out;
}

TEST(OpenApiRoutes, TheDocumentNamesEveryRegisteredRouteAndNoOther) {
  const YAML::Node document = YAML::LoadFile(ZARN_SOURCE_DIR "/api/openapi.yaml");
  // The document is written for the local stack, whose Name is "zarn".
  const conf::AppConf configuration = apitest::TestConf("zarn");
  // The service is only built, never run: its routes can be listed without listening on a port.
  const auto service =
      api::NewHttpService(configuration, nullptr, nullptr, apitest::TestOptions());

  const std::vector<Route> registered = Sorted(service->Web.Routes());
  const std::vector<Route> documented = Sorted(DocumentedRoutes(document));
  // Two empty lists would pass both comparisons below.
  ASSERT_FALSE(registered.empty());
  EXPECT_TRUE(Missing(registered, documented).empty())
      << "registered but not documented:\n" << Describe(Missing(registered, documented));
  EXPECT_TRUE(Missing(documented, registered).empty())
      << "documented but not registered:\n" << Describe(Missing(documented, registered));
  EXPECT_EQ(std::adjacent_find(documented.begin(), documented.end()), documented.end())
      << "a route is documented twice";
}

// Pins the order of List: "/a/list" comes before "/a/:id", though ':' sorts before 'l' in plain
// text order. This is why the test above sorts both sides itself.
TEST(OpenApiRoutes, RouteListingWritesPathsAsRegistered) {
  api::RouteTree tree;
  for (const Route& r : std::vector<Route>{{"GET", "/"},
                                           {"POST", "/a/:id"},
                                           {"GET", "/a/:id"},
                                           {"GET", "/a/list"},
                                           {"GET", "/a/"},
                                           {"HEAD", "/public/*filepath"},
                                           {"GET", "/public/*filepath"}}) {
    // The handler list is empty because no request is dispatched here.
    tree.Add(r.method, r.path, {});
  }
  EXPECT_EQ(Describe(tree.List()), Describe({{"GET", "/"},
                                             {"GET", "/a/"},
                                             {"GET", "/a/list"},
                                             {"GET", "/a/:id"},
                                             {"POST", "/a/:id"},
                                             {"GET", "/public/*filepath"},
                                             {"HEAD", "/public/*filepath"}}));
}

}  // namespace
