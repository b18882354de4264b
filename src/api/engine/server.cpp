#include "api/engine/server.h"

#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace api {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;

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

// One client connection: its requests are read and answered one after the other.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const Engine& engine, const ServerOptions& options,
             std::atomic<int>& open_connections)
      : stream_(std::move(socket)),
        engine_(engine),
        options_(options),
        open_connections_(open_connections) {
    peer_ip_ = PeerAddress(stream_.socket());
    ++open_connections_;
  }
  ~Connection() { --open_connections_; }

  void Start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
  }

 private:
  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
    parser_->body_limit(options_.body_limit);
    stream_.expires_after(options_.read_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->OnHead(ec); });
  }

  void OnHead(error_code ec) {
    if (ec) return Refuse(ec);
    const Request& head = parser_->get();
    if (head[http::field::expect] == "100-continue" && !parser_->is_done()) {
      // The client waits for this before it sends the body.
      auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                        head.version());
      stream_.expires_after(options_.write_timeout);
      http::async_write(stream_, *interim,
                        [self = shared_from_this(), interim](error_code write_ec, std::size_t) {
                          if (write_ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    // Most requests (GET) have no body: the head was the whole request.
    if (parser_->is_done()) return Answer();
    stream_.expires_after(options_.read_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->Refuse(ec);
                       self->Answer();
                     });
  }

  void Answer() {
    const Request request = parser_->release();
    Response response;
    try {
      response = engine_.Serve(request, peer_ip_);
    } catch (...) {
      // The engine's own fault guard normally answers; this is the last line.
      response = Response(http::status::internal_server_error, request.version());
      response.prepare_payload();
    }
    response.keep_alive(request.keep_alive());
    Write(std::move(response));
  }

  // A request that cannot be read: answered when the client can still take an answer, then
  // the connection is closed, since the rest of its bytes cannot be trusted.
  void Refuse(error_code ec) {
    const bool malformed =
        ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message;
    // Otherwise the client is gone, too slow, or the socket failed: nothing to answer.
    if (!malformed) return Close();
    http::status status = http::status::bad_request;
    if (ec == http::error::body_limit) status = http::status::payload_too_large;
    if (ec == http::error::header_limit) status = http::status::request_header_fields_too_large;
    Response response(status, 11);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::to_string(static_cast<unsigned>(status)) + " " +
                      std::string(http::obsolete_reason(status));
    response.keep_alive(false);
    response.prepare_payload();
    Write(std::move(response));
  }

  void Write(Response response) {
    response_ = std::move(response);
    stream_.expires_after(options_.write_timeout);
    http::async_write(stream_, *response_, [self = shared_from_this()](error_code ec, std::size_t) {
      const bool keep = self->response_->keep_alive();
      self->response_.reset();
      if (ec) return self->Close();
      if (!keep) return self->Linger();
      self->ReadHead();
    });
  }

  // Ends the connection after an answer: our side is shut first and what the client still
  // sends is read and dropped for a moment, so that closing does not reset the connection
  // before the client has read the answer (it may still be sending a refused body).
  void Linger() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    Drain();
  }

  void Drain() {
    stream_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  const Engine& engine_;
  const ServerOptions& options_;
  std::atomic<int>& open_connections_;  // of the loop this connection lives on
  std::string peer_ip_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Response> response_;  // kept while it is written
  std::array<char, 4096> scratch_;    // what Linger drops
};

// Accept errors that pass (the process is out of descriptors or memory for a moment, or the
// client gave up before the accept): the listener waits a little and goes on.
bool Transient(const error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == net::error::no_memory || ec == net::error::connection_aborted ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

// One event loop on one thread: its connections' reads, handlers and writes all run there, so
// a request needs no hand-over between threads (which costs more than the request itself).
struct Loop {
  std::atomic<int> connections{0};  // declared first: the loop's connections end with `io`
  net::io_context io{1};
};

struct Server::State {
  const Engine& engine;
  ServerOptions options;
  // Declared before the listener: a pending accept holds a socket of one of the loops.
  std::vector<std::unique_ptr<Loop>> loops;
  // The listener has a thread of its own, so that a blocked handler never holds new clients.
  net::io_context accept_io{1};
  tcp::acceptor acceptor{accept_io};
  net::steady_timer backoff{accept_io};
  std::chrono::milliseconds delay{0};
  std::mutex mutex;
  comm::Error failure;  // why the listener stopped, guarded by mutex
  std::atomic<bool> ran{false};

  State(const Engine& e, ServerOptions o) : engine(e), options(std::move(o)) {
    for (int i = 0; i < std::max(1, options.threads); ++i)
      loops.push_back(std::make_unique<Loop>());
  }

  // A handler that blocks holds the other connections of its loop, so new connections go to
  // the loop with the fewest.
  Loop& LeastBusy() {
    Loop* best = loops.front().get();
    for (const auto& loop : loops) {
      if (loop->connections.load(std::memory_order_relaxed) <
          best->connections.load(std::memory_order_relaxed)) {
        best = loop.get();
      }
    }
    return *best;
  }

  void StopAll() {
    accept_io.stop();
    for (const auto& loop : loops) loop->io.stop();
  }

  void Accept() {
    Loop& loop = LeastBusy();
    acceptor.async_accept(loop.io, [this, &loop](error_code ec, tcp::socket socket) {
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
      std::make_shared<Connection>(std::move(socket), engine, options, loop.connections)->Start();
      Accept();
    });
  }

  comm::Error Listen(int port) {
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
    : state_(std::make_unique<State>(engine, std::move(options))) {}

Server::~Server() { Stop(); }

comm::Error Server::Run(int port) {
  if (state_->ran.exchange(true)) return comm::Error("the server has run already");
  if (comm::Error error = state_->Listen(port)) return error;
  state_->Accept();
  std::vector<std::thread> threads;
  for (const auto& loop : state_->loops) {
    threads.emplace_back([&io = loop->io] {
      const auto keep_running = net::make_work_guard(io);
      io.run();
    });
  }
  state_->accept_io.run();
  state_->StopAll();
  for (std::thread& thread : threads) thread.join();
  const std::lock_guard lock(state_->mutex);
  return state_->failure;
}

void Server::Stop() { state_->StopAll(); }

}  // namespace api
