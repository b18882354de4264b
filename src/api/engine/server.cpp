#include "api/engine/server.h"

#include <malloc.h>
#include <sched.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "api/engine/byte_budget.h"
#include "api/engine/event_loop.h"
#include "api/engine/fault.h"
#include "api/engine/fiber.h"
#include "api/engine/handler_pool.h"
#include "api/engine/loop.h"
#include "api/engine/request_parser.h"
#include "api/engine/request_reader.h"
#include "comm/print.h"
#include "log/log.h"

namespace api {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string PeerAddress(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return {};
  const net::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

class Connection;

}  // namespace

// An event loop and the connections that live on it. The loop's sweep closes those whose
// deadline has passed; a connection has no deadline while its handler runs.
struct ConnectionLoop {
  ConnectionLoop(HandlerPool& pool, LoopWatch& watch) : loop(pool, watch) {}
  std::mutex mutex;
  std::unordered_set<Connection*> connections;  // guarded by mutex
  std::atomic<int> count{0};                    // connections.size(), read without the mutex
  Loop loop;                                    // after the set: its handlers hold connections
  FiberWaits waits{loop.io()};                  // of the handlers on this loop
  net::steady_timer sweep{loop.io()};
};

// What every connection of a server shares.
struct Shared {
  const Engine& engine;
  const ServerOptions options;
  ByteBudget budget;
  HandlerPool pool;  // the loops' runners
  LoopWatch watch;
  std::atomic<int> open{0};  // connections of every loop
};

namespace {

// One client connection: its requests are read, handled and answered on a runner of its loop,
// one after the other.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared, ConnectionLoop& loop)
      : socket_(std::move(socket)),
        shared_(shared),
        loop_(loop),
        reader_(shared.options.header_limit, shared.options.body_limit, shared.budget) {
    peer_ip_ = PeerAddress(socket_);
    // The file bodies are sent with sendfile on the socket itself, which must not block.
    error_code ignored;
    socket_.non_blocking(true, ignored);
    ++shared_.open;
    const std::lock_guard lock(loop_.mutex);
    loop_.connections.insert(this);
    loop_.count.store(static_cast<int>(loop_.connections.size()), std::memory_order_relaxed);
  }
  ~Connection() {
    {
      const std::lock_guard lock(loop_.mutex);
      loop_.connections.erase(this);
      loop_.count.store(static_cast<int>(loop_.connections.size()), std::memory_order_relaxed);
    }
    --shared_.open;
  }

  void Start() {
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->StartRequest(); });
  }

  // On the loop, from its sweep. The socket is shut rather than closed: whichever thread has
  // the connection then sees its operation fail and closes it on the loop.
  void CloseIfLate(Clock::time_point now) {
    if (now.time_since_epoch().count() < deadline_.load(std::memory_order_relaxed)) return;
    deadline_.store(kNoDeadline, std::memory_order_relaxed);
    ::shutdown(socket_.native_handle(), SHUT_RDWR);
  }

 private:
  const ServerOptions& options() const { return shared_.options; }
  void SetDeadline(std::chrono::milliseconds after) {
    deadline_.store((Clock::now() + after).time_since_epoch().count(), std::memory_order_relaxed);
  }

  void StartRequest() {
    reader_.Start();
    SetDeadline(options().read_timeout);
    Parse();
  }

  // Parses what has come; reads more, answers 100 Continue, or hands the request to its
  // handler as the reader has it.
  void Parse() {
    error_code ec;
    while (true) {
      switch (reader_.Parse(ec)) {
        case RequestReader::Progress::failed:
          return Refuse(ec);
        case RequestReader::Progress::done:
          return Dispatch();
        case RequestReader::Progress::need_more:
          return ReadSome();
        case RequestReader::Progress::head_read:
          SetDeadline(options().read_timeout);  // the body has a time of its own
          // The client waits for this before it sends the body.
          if (reader_.ExpectsContinue()) return SendContinue();
          break;
      }
    }
  }

  void ReadSome() {
    const auto room = reader_.Room();
    if (!room) return Refuse(MakeErrorCode(RequestError::over_budget));
    socket_.async_read_some(
        *room, [self = shared_from_this()](error_code ec, std::size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(error_code ec, std::size_t n) {
    reader_.Commit(n);
    if (ec) {
      // The client has gone or stopped sending, or the sweep closed us: nobody to answer.
      return Close();
    }
    Parse();
  }

  void SendContinue() {
    net::async_write(socket_, net::buffer(kContinue),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->Close();
                       self->Parse();
                     });
  }

  // Starts the request's handlers here, on the runner that read it, on a fiber of their own:
  // a store call suspends the fiber and the runner serves the loop's other connections
  // meanwhile. The loop hands itself to another runner if they block in another way.
  void Dispatch() {
    auto [request, hold] = reader_.Release();
    request_.emplace(std::move(request));
    request_hold_.emplace(std::move(hold));
    received_ = Clock::now();
    deadline_.store(kNoDeadline, std::memory_order_relaxed);
    fiber_.emplace(
        loop_.waits, [this] { Handle(); },
        [self = shared_from_this()] { self->RunHandlers(); });
    RunHandlers();
  }

  // Until the handlers end or wait; once they end, the answer is written.
  void RunHandlers() {
    {
      const HandlerScope scope(loop_.loop);
      // Waiting: the end of the wait calls this again, perhaps on another runner at once.
      if (!fiber_->Resume()) return;
    }
    const auto self = shared_from_this();  // the fiber's wake may hold the last reference
    fiber_.reset();
    Write();
  }

  struct HandlerScope {
    explicit HandlerScope(Loop& loop) : loop(loop) { loop.EnterHandler(); }
    ~HandlerScope() { loop.LeaveHandler(); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
    Loop& loop;
  };

  void Handle() {
    try {
      answer_ = shared_.engine.Serve(*request_, peer_ip_, received_);
    } catch (...) {
      // The engine's own fault guard normally answers; this is the last line.
      const FaultInfo fault = CurrentFault();
      logging::Errorf("http handler: uncaught %s\n%s", fault.text, TraceText(fault.trace));
      answer_.emplace();
      answer_->response = Response(http::status::internal_server_error, request_->version());
      answer_->response.prepare_payload();
    }
    answer_->response.keep_alive(request_->keep_alive());
  }

  void Write() {
    // The request's bytes are given back before the answer goes out: a slow reader of the
    // answer holds none of the budget.
    request_.reset();
    request_hold_.reset();
    SetDeadline(options().write_timeout);
    serializer_.emplace(answer_->response);
    error_code ec;
    http::write(socket_, *serializer_, ec);  // what the socket takes now; it never blocks
    if (ec == net::error::would_block || ec == net::error::try_again) {
      return http::async_write(socket_, *serializer_,
                               [self = shared_from_this()](error_code write_ec, std::size_t) {
                                 if (write_ec) return self->Close();
                                 self->AfterHead();
                               });
    }
    if (ec) return Close();
    AfterHead();
  }

  void AfterHead() {
    serializer_.reset();
    if (answer_->file) {
      file_offset_ = 0;
      return SendFileBody();
    }
    Finish();
  }

  // Streams the answer's file from the file, as fast as the client takes it.
  void SendFileBody() {
    const FileBody& file = *answer_->file;
    while (file_offset_ < file.size()) {
      auto offset = static_cast<off_t>(file_offset_);
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(file.size() - file_offset_, 1 << 20));
      const ssize_t sent = ::sendfile(socket_.native_handle(), file.fd(), &offset, chunk);
      if (sent > 0) {
        file_offset_ += static_cast<std::uint64_t>(sent);
        SetDeadline(options().write_timeout);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
          if (ec) return self->Close();
          self->SendFileBody();
        });
        return;
      }
      // The file shrank under us, or the socket failed: the answer cannot be finished.
      return Close();
    }
    Finish();
  }

  void Finish() {
    const bool keep = answer_->response.keep_alive();
    answer_.reset();
    if (!keep) return Linger();
    reader_.Trim();
    StartRequest();
  }

  // A request that cannot be read: answered when there is somebody to answer, then the
  // connection is closed, since the rest of its bytes cannot be trusted.
  void Refuse(error_code ec) {
    // What is held is given back at once; nothing more is read into it.
    reader_.Drop();
    const unsigned status = RefusalStatus(ec);
    if (status == 0) return Close();
    shared_.engine.CountRefusal(status);
    answer_.emplace();
    Response& response = answer_->response;
    response = Response(static_cast<http::status>(status), 11);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() =
        std::to_string(status) + " " + std::string(http::obsolete_reason(response.result()));
    response.keep_alive(false);
    response.prepare_payload();
    Write();
  }

  // Ends the connection after an answer: our side is shut first and what the client still
  // sends is read and dropped for a moment, so that closing does not reset the connection
  // before the client has read the answer (it may still be sending a refused body).
  void Linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    SetDeadline(std::chrono::seconds(2));
    Drain();
  }

  void Drain() {
    socket_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  // Under the loop's mutex, which the sweep holds, so that the sweep never shuts a descriptor
  // that has been closed and handed to another connection.
  void Close() {
    deadline_.store(kNoDeadline, std::memory_order_relaxed);
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    const std::lock_guard lock(loop_.mutex);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  Shared& shared_;
  ConnectionLoop& loop_;
  std::string peer_ip_;
  RequestReader reader_;
  std::optional<Request> request_;
  std::optional<BudgetHold> request_hold_;
  Clock::time_point received_;  // when request_ was read whole
  std::optional<Answer> answer_;
  std::optional<HandlerFiber> fiber_;  // while the request's handlers run or wait
  std::uint64_t file_offset_ = 0;
  std::optional<http::serializer<false, http::string_body>> serializer_;
  // When the sweep closes the connection: read by the loop's sweep, written by the runner
  // that has the connection.
  static constexpr Clock::rep kNoDeadline = std::numeric_limits<Clock::rep>::max();
  std::atomic<Clock::rep> deadline_{kNoDeadline};
  std::array<char, 4096> scratch_;  // what Linger drops
};

// Accept errors that pass (the process is out of descriptors or memory for a moment, or the
// client gave up before the accept): the listener waits a little and goes on.
bool Transient(const error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == net::error::no_memory || ec == net::error::connection_aborted ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// How often a loop looks for connections past their deadline.
std::chrono::milliseconds SweepInterval(const ServerOptions& options) {
  const auto shortest = std::min(options.read_timeout, options.write_timeout);
  return std::clamp(shortest / 8, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

}  // namespace

int AffinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }
  return std::max(1, CPU_COUNT(&set));
}

void LimitMallocArenas() { mallopt(M_ARENA_MAX, AffinityCores()); }

struct Server::State {
  Shared shared;
  // Declared before the listener: a pending accept holds a socket of one of the loops.
  std::vector<std::unique_ptr<ConnectionLoop>> loops;
  // The listener has a thread of its own, so that a busy loop never holds new clients.
  net::io_context accept_io{1};
  tcp::acceptor acceptor{accept_io};
  net::steady_timer backoff{accept_io};
  std::chrono::milliseconds delay{0};
  std::mutex mutex;
  comm::Error failure;  // why the listener stopped, guarded by mutex
  std::atomic<bool> ran{false};

  State(const Engine& engine, const ServerOptions& options)
      : shared{engine, options, ByteBudget(options.request_bytes),
               // Every loop has a runner, whatever the slots.
               HandlerPool(static_cast<std::size_t>(
                   std::max({1, options.handler_slots, LoopCount(options)})))} {
    for (int i = 0; i < LoopCount(options); ++i) {
      loops.push_back(std::make_unique<ConnectionLoop>(shared.pool, shared.watch));
    }
  }

  static int LoopCount(const ServerOptions& options) {
    return options.io_loops > 0 ? options.io_loops : AffinityCores();
  }

  ConnectionLoop& LeastBusy() {
    ConnectionLoop* best = loops.front().get();
    for (const auto& loop : loops) {
      if (loop->count.load(std::memory_order_relaxed) <
          best->count.load(std::memory_order_relaxed)) {
        best = loop.get();
      }
    }
    return *best;
  }

  void StopAll() {
    accept_io.stop();
    for (const auto& loop : loops) {
      // The handlers that wait end first, their store calls failed, and their answers unsent.
      loop->waits.EndAll();
      loop->loop.Stop();
    }
    shared.watch.Stop();
  }

  void Sweep(ConnectionLoop& loop) {
    loop.sweep.expires_after(SweepInterval(shared.options));
    loop.sweep.async_wait([this, &loop](error_code ec) {
      if (ec) return;
      const Clock::time_point now = Clock::now();
      {
        const std::lock_guard lock(loop.mutex);
        for (Connection* connection : loop.connections) connection->CloseIfLate(now);
      }
      Sweep(loop);
    });
  }

  void Accept() {
    ConnectionLoop& loop = LeastBusy();
    acceptor.async_accept(loop.loop.io(), [this, &loop](error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec && Transient(ec)) {
        delay = std::min(std::max(delay * 2, std::chrono::milliseconds(5)),
                         std::chrono::milliseconds(1000));
        backoff.expires_after(delay);
        backoff.async_wait([this](error_code) { Accept(); });
        return;
      }
      if (ec) {
        const std::lock_guard lock(mutex);
        failure = comm::Error("accept: " + ec.message());
        StopAll();
        return;
      }
      delay = std::chrono::milliseconds(0);
      if (shared.open.load() >= shared.options.max_connections) {
        // Past the cap: closed at once, so that it holds nothing while the others are served.
        error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Connection>(std::move(socket), shared, loop)->Start();
      }
      Accept();
    });
  }

  comm::Error Listen(int port) {
    if (port < 0 || port > 65535) {
      return comm::Error("listen on :" + std::to_string(port) + ": port out of range");
    }
    error_code ec;
    // Both address families on one socket where the system has IPv6, else IPv4 alone.
    tcp::endpoint endpoint(tcp::v6(), static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::ip::v6_only(false), ec);
    if (ec) {
      error_code ignored;
      acceptor.close(ignored);
      endpoint = tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port));
      acceptor.open(endpoint.protocol(), ec);
    }
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return comm::Error("listen on :" + std::to_string(port) + ": " + ec.message());
    return {};
  }
};

Server::Server(const Engine& engine, ServerOptions options)
    : state_(std::make_unique<State>(engine, options)) {}

Server::~Server() {
  Stop();
  state_->shared.pool.Stop();
}

comm::Error Server::Run(int port) {
  if (state_->ran.exchange(true)) return comm::Error("the server has run already");
  comm::Error failure = Serve(port);
  // The engine's own line for an operator: the caller of Run may report nothing.
  if (failure) comm::Println("[HTTP] " + failure.Text());
  return failure;
}

comm::Error Server::Serve(int port) {
  if (comm::Error error = state_->Listen(port)) return error;
  // Request bodies past 128 KiB get mappings of their own, given back to the system when they
  // are freed. Left to itself, glibc raises that threshold after the first such free and keeps
  // freed bodies in its heaps, one per thread, where the budget no longer counts them.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  state_->Accept();
  std::vector<Loop*> loops;
  for (const auto& loop : state_->loops) {
    state_->Sweep(*loop);
    loop->loop.Start();
    loops.push_back(&loop->loop);
  }
  std::thread watch([&] { state_->shared.watch.Run(loops); });
  RunGuarded(state_->accept_io, "http listener");
  state_->StopAll();
  watch.join();
  // Handlers still running end before Run returns; their answers are not written.
  state_->shared.pool.Stop();
  const std::lock_guard lock(state_->mutex);
  return state_->failure;
}

void Server::Stop() { state_->StopAll(); }

std::size_t Server::HandlerSlots() const { return state_->shared.pool.slots(); }

std::size_t Server::HandlerSlotsInUse() const {
  std::size_t busy = 0;
  for (const auto& loop : state_->loops) busy += static_cast<std::size_t>(loop->loop.Busy());
  return busy;
}

}  // namespace api
