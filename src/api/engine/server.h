#pragma once
// The connection loop of the engine on Boost.Asio and Beast's parser: accept, read a request
// (head, then body), answer it through Engine::Serve, write, and keep the connection for the
// next request while both sides want it. The limits keep clients from holding the server.
//
// Threads: one listener thread; event loops, as many as the cores the process may run on;
// and the handler pool, whose threads run the loops (loop.h). A request's handlers run on the
// thread that read it, and a loop hands its I/O to another thread of the pool before a handler
// blocks, so a request waits for another request's handler only when every handler slot is
// busy.
#include <chrono>
#include <cstddef>
#include <memory>

#include "api/engine/engine.h"
#include "comm/error.h"

namespace api {

struct ServerOptions {
  // Event loops for the connections; 0: one per core of the process's CPU affinity.
  int io_loops = 0;
  // Handlers that may run at once (threads of the handler pool; at least one per loop). The store's
  // client pool is kept at least this large, so that a running handler never waits for a store
  // client.
  int handler_slots = 100;
  std::size_t body_limit = 8 * 1024 * 1024;  // larger bodies are answered 413
  std::size_t header_limit = 1024 * 1024;    // larger request heads are answered 431
  // Request bytes (read buffers, fields, bodies) the process holds at once, whatever the number
  // of clients; a request that would pass it is answered 503 and its connection closed.
  std::size_t request_bytes = 256 * 1024 * 1024;
  // Open connections; a connection past it is closed as soon as it is accepted.
  int max_connections = 10000;
  // A request must arrive whole (head, then body, each in this time) and an answer must be
  // taken by the client without a pause this long; an idle kept-alive connection is closed
  // after read_timeout.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};
};

// The number of cores the process may run on (its CPU affinity), at least 1.
int AffinityCores();

// Bounds the C library's heaps by the cores the process may run on. Left to itself it makes up
// to eight per core of the machine, one per thread here (the handler slots are threads), and
// each heap keeps what it was given back: the process grows. Too few, and the loops' runners
// share heaps with each other and with the threads that start before them (the bus client's,
// the store driver's), and contend for their locks on every allocation the store driver makes.
// Two per core, and eight for the other threads. Before any thread starts: read once. (This
// and the mapping threshold in Serve tune glibc's allocator, which programs built on the
// engine have by default; zarn's own processes link jemalloc instead: src/malloc_conf.cpp.)
void LimitMallocArenas();

class Server {
 public:
  Server(const Engine& engine, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on all interfaces at `port` and serves until the listener fails or Stop is
  // called; returns why it stopped (an empty error after Stop), and prints it as the line
  // "[HTTP] <why>". A port outside 0-65535 fails as a port that cannot be opened does.
  // Runs once.
  comm::Error Run(int port);
  // Ends Run from any thread; connections are dropped.
  void Stop();

  // The handler slots there are, and those running a handler now.
  std::size_t HandlerSlots() const;
  std::size_t HandlerSlotsInUse() const;

 private:
  comm::Error Serve(int port);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace api
