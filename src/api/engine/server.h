#pragma once
// The connection loop of the engine on Boost.Beast: accept, read a request (header, then
// body), answer it through Engine::Serve, write, and keep the connection for the next request
// while both sides want it. The limits keep one client from holding the server.
//
// Threads: one listener thread, and a pool of event loops with one thread each; a connection
// lives on one loop, and its requests are read, handled and written there without a hand-over
// between threads. Handlers may block (the store calls do): a blocked handler holds the other
// connections of its loop until it returns, so the pool is sized for the handlers that block
// at once, and new connections go to the loop with the fewest.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "api/engine/engine.h"
#include "comm/error.h"

namespace api {

struct ServerOptions {
  // Event loops, one thread each: the requests that can be in their handlers at once.
  int threads = 64;
  std::size_t body_limit = 8 * 1024 * 1024;  // larger bodies are answered 413
  std::size_t header_limit = 1024 * 1024;    // larger request heads are answered 431
  // A request must arrive whole (head, then body, each in this time) and an answer must be
  // taken by the client in this time; an idle kept-alive connection is closed after it.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};
};

class Server {
 public:
  Server(const Engine& engine, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on all interfaces at `port` and serves until the listener fails or Stop is
  // called; returns why it stopped (an empty error after Stop). Runs once.
  comm::Error Run(int port);
  // Ends Run from any thread; connections are dropped.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace api
