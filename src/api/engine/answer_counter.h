#pragma once
// What the engine tells of each answer it makes, for whoever counts them (the admin
// listener's metrics). Called on the handler slots and the event loops at once, for every
// request: an implementation must not block.
#include <chrono>
#include <cstddef>
#include <limits>

namespace api {

class AnswerCounter {
 public:
  // The route of an answer that no route made: 404, a trailing-slash redirect, a bad path.
  static constexpr std::size_t kUnmatched = std::numeric_limits<std::size_t>::max();

  // `route` is the route's place in the engine's order of registration (Engine::RoutesInOrder);
  // `took` runs from the moment the request was read whole to the moment its answer is ready.
  virtual void Count(std::size_t route, unsigned status,
                     std::chrono::steady_clock::duration took) noexcept = 0;
  // A request refused before it reached the engine (too large, over the byte budget, not
  // HTTP): answered with `status` by the connection itself.
  virtual void Refused(unsigned status) noexcept = 0;

 protected:
  ~AnswerCounter() = default;
};

}  // namespace api
