#pragma once
// The HTTP engine: global middleware, route groups and the route tree, and the pure function
// from a request to its answer. The connection loop (server.h) calls Serve; tests may call it
// without sockets.
//
// Behaviour that clients rely on: an unknown path or a known path with another method answers
// 404 "404 page not found" (text/plain); a path that differs from a route only by a trailing
// slash is redirected to the route (301 for GET, 307 otherwise, the query kept); the global
// middleware runs for every request, those two included.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/engine/answer_counter.h"
#include "api/engine/context.h"
#include "api/engine/route_tree.h"

namespace api {

class Engine;

// What the engine answers a request with: the message, and the file that is its body when the
// handler answered with a file (the message's body is then empty and its length the file's).
struct Answer {
  Response response;
  std::optional<FileBody> file;
};

// A path prefix with middleware of its own; routes registered through it get the prefix and
// the group's middleware (as it stands at registration) in front of their handlers.
class RouterGroup {
 public:
  RouterGroup(Engine& engine, std::string prefix) : engine_(engine), prefix_(std::move(prefix)) {}
  void Use(HandlerFunc middleware) { middleware_.push_back(std::move(middleware)); }
  void Handle(std::string_view method, std::string_view path, HandlersChain handlers);
  const std::string& prefix() const { return prefix_; }

 private:
  Engine& engine_;
  std::string prefix_;
  HandlersChain middleware_;
};

class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Middleware for every request, in the order added.
  void Use(HandlerFunc middleware) { global_.push_back(std::move(middleware)); }
  // A group under `prefix`, without middleware of its own; it lives as long as the engine.
  RouterGroup& Group(std::string prefix);
  // A route at a full path.
  void Handle(std::string_view method, std::string_view path, HandlersChain handlers);

  // The answer to one request; `peer_ip` is the connection's other end, `received` the moment
  // the request was read whole (the time counted for it runs from there).
  Answer Serve(const Request& request, std::string peer_ip) const;
  Answer Serve(const Request& request, std::string peer_ip,
               std::chrono::steady_clock::time_point received) const;

  // Every answer from now on is told to `counter` (null: to nobody). Set before serving; the
  // counter outlives the serving.
  void CountAnswers(AnswerCounter* counter) { counter_ = counter; }
  // A request the connection refused before it reached Serve.
  void CountRefusal(unsigned status) const {
    if (counter_ != nullptr) counter_->Refused(status);
  }
  // Every route registered so far, global and grouped, with full paths.
  std::vector<RouteTree::Route> Routes() const { return routes_.List(); }
  // The same in the order of registration: a route's number for the counter is its place
  // here.
  const std::vector<RouteTree::Route>& RoutesInOrder() const { return routes_.Registered(); }

 private:
  RouteTree routes_;
  HandlersChain global_;
  std::deque<RouterGroup> groups_;  // stable addresses for the groups handed out
  AnswerCounter* counter_ = nullptr;
};

// The engine's own text answers (404 page not found, 400 Bad Request, ...).
void WriteStatusText(Context& c, unsigned status, std::string_view text);

}  // namespace api
