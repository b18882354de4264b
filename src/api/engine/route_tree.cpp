/*
 * Finds the handler chain for a method and path in a tree with one level per path segment. Add and
 * Find split paths by the same rule, so a trailing slash is an empty last segment and makes a
 * different route. The method is looked up only where the path ends or a catch-all takes the rest,
 * so a branch that lacks it is a dead end like any other. Chains and the list of registered routes
 * grow together, which lets a match name its route by index.
 */
#include "api/engine/route_tree.h"

#include <stdexcept>

namespace api {

struct RouteTree::Entry {
  HandlersChain chain;
  std::size_t index;  // in registered_
};

struct RouteTree::Node {
  // The transparent comparison lets Find look up a string_view without building a string.
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  // One name serves every method and route passing through this place, which is why Add refuses a
  // different one.
  std::string param_name;
  std::unique_ptr<Node> param;
  std::string catch_all_name;
  std::map<std::string, Entry, std::less<>> catch_all;  // by method
  std::map<std::string, Entry, std::less<>> chains;     // by method
};

namespace {

// "/a/b" -> {"a", "b"}; "/a/" -> {"a", ""}; "/" -> {""}.
std::vector<std::string_view> Segments(std::string_view path) {
  // The views point into path, so its text must outlive them. The result is never empty, and a
  // doubled slash keeps its gap: "/a//b" gives {"a", "", "b"}.
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// A template because Entry is private to RouteTree and cannot be named here; mapped_type reaches
// it.
template <typename Routes>
void AddChain(Routes& chains, std::string_view method, std::string_view path, HandlersChain chain,
              std::size_t index) {
  // emplace leaves an existing entry alone, so a duplicate throws with the first route intact and
  // before Add appends to registered_.
  if (!chains.emplace(std::string(method), typename Routes::mapped_type{std::move(chain), index})
           .second) {
    throw std::logic_error("route registered twice: " + std::string(method) + " " +
                           std::string(path));
  }
}

}  // namespace

// The constructor, destructor and moves are defined here because unique_ptr needs the complete
// Node, which the header only declares.
RouteTree::RouteTree() : root_(std::make_unique<Node>()) {}
RouteTree::~RouteTree() = default;
RouteTree::RouteTree(RouteTree&&) noexcept = default;
RouteTree& RouteTree::operator=(RouteTree&&) noexcept = default;

void RouteTree::Add(std::string_view method, std::string_view path, HandlersChain chain) {
  if (path.empty() || path.front() != '/') {
    throw std::logic_error("route path must begin with '/': " + std::string(path));
  }
  const std::vector<std::string_view> segments = Segments(path);
  Node* node = root_.get();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    if (!segment.empty() && segment.front() == '*') {
      if (i + 1 != segments.size()) {
        throw std::logic_error("a catch-all must end the route: " + std::string(path));
      }
      const std::string name(segment.substr(1));
      if (!node->catch_all_name.empty() && node->catch_all_name != name) {
        throw std::logic_error("conflicting catch-all names in " + std::string(path));
      }
      node->catch_all_name = name;
      // The size before the push_back is the index the new route is about to get.
      AddChain(node->catch_all, method, path, std::move(chain), registered_.size());
      registered_.push_back({std::string(method), std::string(path)});
      return;
    }
    if (!segment.empty() && segment.front() == ':') {
      const std::string name(segment.substr(1));
      if (node->param && node->param_name != name) {
        throw std::logic_error("conflicting parameter names in " + std::string(path));
      }
      if (!node->param) node->param = std::make_unique<Node>();
      node->param_name = name;
      node = node->param.get();
      continue;
    }
    // An empty segment is stored as a literal too, so "/" lives in the root's child "".
    auto it = node->literals.find(segment);
    if (it == node->literals.end()) {
      it = node->literals.emplace(std::string(segment), std::make_unique<Node>()).first;
    }
    node = it->second.get();
  }
  AddChain(node->chains, method, path, std::move(chain), registered_.size());
  registered_.push_back({std::string(method), std::string(path)});
}

namespace {

template <typename Routes>
const typename Routes::mapped_type* FindChain(const Routes& chains, std::string_view method) {
  const auto it = chains.find(method);
  return it == chains.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<RouteTree::Match> RouteTree::Find(std::string_view method,
                                                std::string_view path) const {
  const std::vector<std::string_view> segments = Segments(path);
  Params params;
  // Depth-first, literal before parameter before catch-all, backing out of dead ends.
  struct Search {
    const std::vector<std::string_view>& segments;
    std::string_view method;
    // Shared by the whole recursion: it holds the parameters of the branch being tried.
    Params& params;

    const Entry* At(const Node& node, std::size_t i) const {
      if (i == segments.size()) return FindChain(node.chains, method);
      const std::string_view segment = segments[i];
      if (const auto it = node.literals.find(segment); it != node.literals.end()) {
        if (const Entry* route = At(*it->second, i + 1)) return route;
      }
      if (node.param && !segment.empty()) {
        params.emplace_back(node.param_name, std::string(segment));
        if (const Entry* route = At(*node.param, i + 1)) return route;
        params.pop_back();
      }
      if (const Entry* route = FindChain(node.catch_all, method)) {
        std::string rest;
        for (std::size_t k = i; k < segments.size(); ++k) {
          rest.push_back('/');
          rest.append(segments[k]);
        }
        params.emplace_back(node.catch_all_name, std::move(rest));
        return route;
      }
      return nullptr;
    }
  };
  const Search search{segments, method, params};
  const Entry* route = search.At(*root_, 0);
  if (route == nullptr) return std::nullopt;
  // The chain is pointed to, not copied: it stays valid while the tree keeps the entry, since
  // adding to a std::map does not move its elements.
  return Match{&route->chain, std::move(params), route->index};
}

std::vector<RouteTree::Route> RouteTree::List() const {
  std::vector<Route> out;
  // The path from the root to the node being walked; each push is undone after its subtree, so add
  // can read the full path from it.
  std::vector<std::string> segments;
  const auto add = [&](const std::map<std::string, Entry, std::less<>>& chains) {
    std::string path;
    // An empty last segment brings the trailing slash back: {"a", ""} gives "/a/".
    for (const std::string& segment : segments) path.append("/").append(segment);
    if (path.empty()) path = "/";
    for (const auto& [method, chain] : chains) out.push_back({method, path});
  };
  // A lambda cannot call itself by name, so it receives itself as self. Literal children come in
  // text order, then the parameter, then the catch-all, the same precedence as in Find.
  const auto walk = [&](const auto& self, const Node& node) -> void {
    add(node.chains);
    for (const auto& [segment, child] : node.literals) {
      segments.push_back(segment);
      self(self, *child);
      segments.pop_back();
    }
    if (node.param) {
      segments.push_back(":" + node.param_name);
      self(self, *node.param);
      segments.pop_back();
    }
    if (!node.catch_all.empty()) {
      segments.push_back("*" + node.catch_all_name);
      add(node.catch_all);
      segments.pop_back();
    }
  };
  walk(walk, *root_);
  return out;
}

}  // namespace api
