#pragma once
// The routes of the engine: a tree of path segments where a segment is literal text, a
// parameter (":id", one non-empty segment) or a catch-all ("*filepath", the rest of the path,
// as "/a/b"). Each node holds one handler chain per method. Literal segments win over a
// parameter, a parameter over a catch-all.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/engine/context.h"

namespace api {

class RouteTree {
 public:
  RouteTree();
  ~RouteTree();
  RouteTree(RouteTree&&) noexcept;
  RouteTree& operator=(RouteTree&&) noexcept;

  // Registers a route; a second route for the same method and path, or a parameter whose name
  // differs from one already at that place, is a programming error (std::logic_error).
  void Add(std::string_view method, std::string_view path, HandlersChain chain);

  struct Match {
    const HandlersChain* chain;
    Params params;
    std::size_t route;  // the route's place in Registered()
  };
  std::optional<Match> Find(std::string_view method, std::string_view path) const;

  // A registered route as it was written: "/a/:id", "/public/*filepath".
  struct Route {
    std::string method;
    std::string path;
    bool operator==(const Route&) const = default;
  };
  // Every registered route, ordered by path segments and then by method; for what the service
  // offers to be compared with what is documented.
  std::vector<Route> List() const;
  // Every registered route in the order of registration.
  const std::vector<Route>& Registered() const { return registered_; }

 private:
  struct Entry;
  struct Node;
  std::unique_ptr<Node> root_;
  std::vector<Route> registered_;
};

}  // namespace api
