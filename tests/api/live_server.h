#pragma once
// A real service listening on a loopback port, run on a thread of its own for one test, and a
// Beast client to talk to it.
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "api/service.h"
#include "support/testbed.h"

namespace apitest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Headers = std::map<std::string, std::string>;
using Answer = http::response<http::string_body>;

inline constexpr char kKey[] = "test-signing-key";
inline constexpr char kRealm[] = "zarn-test";

inline conf::AppConf TestConf(std::string name = "zarn") {
  conf::AppConf c;
  c.Name = std::move(name);
  c.Port = testbed::FreePort();
  c.Jwt.Key = kKey;
  c.Jwt.Realm = kRealm;
  c.Jwt.TimeoutHour = 2;
  c.Debug.UserId = "5f0c6b1e2a3b4c5d6e7f8091";
  c.Debug.UserPhone = "13800000000";
  c.Debug.UserRole = "tester";
  return c;
}

inline api::HttpOptions TestOptions() {
  api::HttpOptions o;
  o.server.io_loops = 2;
  o.server.handler_slots = 8;
  return o;
}

// One request on a fresh connection.
inline Answer Call(int port, http::verb method, const std::string& target,
                   const Headers& headers = {}, const std::string& body = "") {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  if (!body.empty() || method == http::verb::post) request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(method == http::verb::head);
  http::read(socket, buffer, parser);
  return parser.release();
}

inline Answer Get(int port, const std::string& target, const Headers& headers = {}) {
  return Call(port, http::verb::get, target, headers);
}

// The service built by NewHttpService, with the test's own routes added by `setup` before it
// serves, and with the database handle `mongo` when routes need the store. Stopped and joined
// when the object goes.
class LiveServer {
 public:
  // `mongo`, when given, is the service's store handle.
  explicit LiveServer(std::function<void(api::Service&)> setup = {},
                      conf::AppConf configuration = TestConf(),
                      api::HttpOptions options = TestOptions(), db::MongoDB* mongo = nullptr)
      : conf_(std::move(configuration)) {
    service_ = api::NewHttpService(conf_, mongo, nullptr, options);
    if (setup) setup(*service_);
    thread_ = std::thread([this] { service_->Run(); });
    WaitUntilListening();
  }
  ~LiveServer() {
    service_->Stop();
    thread_.join();
  }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  int port() const { return conf_.Port; }
  api::Service& service() { return *service_; }
  const conf::AppConf& conf() const { return conf_; }

 private:
  void WaitUntilListening() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      net::io_context io;
      tcp::socket socket(io);
      boost::system::error_code ec;
      socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                   static_cast<unsigned short>(conf_.Port)),
                     ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the service did not listen on port " + std::to_string(conf_.Port));
  }

  conf::AppConf conf_;
  std::unique_ptr<api::Service> service_;
  std::thread thread_;
};

// A raw connection, for what a well-behaved client would never send.
class RawConnection {
 public:
  explicit RawConnection(int port) : socket_(io_) {
    socket_.connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  }
  void Send(const std::string& bytes) { net::write(socket_, net::buffer(bytes)); }
  // What arrives until the server closes the connection or `wait` passes without a byte.
  std::string ReceiveUntilClosed(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const timeval tv{static_cast<time_t>(wait.count() / 1000),
                     static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    while (true) {
      const ssize_t n = ::recv(socket_.native_handle(), buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = n == 0;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Whether the last ReceiveUntilClosed ended because the server closed.
  bool closed() const { return closed_; }
  // Reads one answer with the Beast parser.
  Answer ReadAnswer() {
    http::response_parser<http::string_body> parser;
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

 private:
  net::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  bool closed_ = false;
};

inline boost::json::value ParseJson(const std::string& text) { return boost::json::parse(text); }

}  // namespace apitest
