// The connection loop against a real listening service: kept-alive and pipelined requests,
// the limits a public server needs (malformed requests, bodies and heads over the limit, slow
// clients), "Expect: 100-continue", requests served at once, and Run's return when the port
// cannot be had.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "api/live_server.h"
#include "log/stdout_capture.h"

namespace {

using apitest::Get;
using apitest::LiveServer;
using apitest::RawConnection;
namespace http = apitest::http;

api::Reply Echo(api::Context& c, api::ApiSession&) { return {c.Body(), {}}; }

void AddEcho(api::Service& svc) { svc.NewApiRouter("/zarn").POST("/echo", Echo); }

api::HttpOptions TightOptions() {
  api::HttpOptions o = apitest::TestOptions();
  o.server.body_limit = 1024;
  o.server.header_limit = 4096;
  o.server.read_timeout = std::chrono::milliseconds(400);
  return o;
}

constexpr char kPrintr[] = "GET /zarn/printr HTTP/1.1\r\nHost: t\r\n\r\n";
constexpr char kPrintrOk[] = R"({"errorNo":200,"result":"","errorDesc":""})";

struct Refusal {
  const char* what;
  std::string request;
  std::string status_line;
};

// Each request, sent on a connection of its own, gets one answer with its status line and then
// the connection is closed (what follows the refused request is never answered); the server
// serves the next client.
void ExpectRefusedAndServing(int port, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(port);
    connection.Send(c.request);
    const std::string answer = connection.ReceiveUntilClosed();
    EXPECT_EQ(answer.substr(0, c.status_line.size()), c.status_line) << answer.substr(0, 300);
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer.substr(0, 300);
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(Get(port, "/zarn/printr").body(), kPrintrOk);
  }
}

TEST(Server, KeepsTheConnectionForTheNextRequests) {
  LiveServer server(AddEcho);
  RawConnection connection(server.port());
  connection.Send(kPrintr);
  EXPECT_EQ(connection.ReadAnswer().body(), kPrintrOk);
  // Two more at once: answered in order on the same connection.
  connection.Send(std::string(kPrintr) +
                  "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(connection.ReadAnswer().body(), kPrintrOk);
  EXPECT_EQ(connection.ReadAnswer().body(), R"({"errorNo":200,"result":"abc","errorDesc":""})");
}

TEST(Server, RefusesWhatItCannotReadAndGoesOn) {
  LiveServer server(AddEcho, apitest::TestConf(), TightOptions());
  const std::vector<Refusal> cases = {
      {"not HTTP", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"bad content length", "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"bad escape in the path", "GET /zarn/%zz HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"body over the limit",
       "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: 2048\r\n\r\n" +
           std::string(2048, 'x'),
       "HTTP/1.1 413 Payload Too Large"},
      {"chunked body over the limit",
       "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" +
           std::string(2048, 'x') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"head over the limit",
       "GET /zarn/printr HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(8192, 'y') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      // The body's end is unknown when the last coding is not chunked: read as bodiless, the
      // body would be taken for a request of its own.
      {"last coding not chunked",
       "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n" +
           std::string(kPrintr),
       "HTTP/1.1 400 Bad Request"},
      {"chunked, then another coding",
       "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" +
           std::string(kPrintr),
       "HTTP/1.1 400 Bad Request"},
      {"HTTP/1.1 without Host", "GET /zarn/printr HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  ExpectRefusedAndServing(server.port(), cases);
  // A body within the limit is read whole.
  const std::string body(1000, 'z');
  EXPECT_EQ(apitest::Call(server.port(), http::verb::post, "/zarn/echo", {}, body).body(),
            R"({"errorNo":200,"result":")" + body + R"(","errorDesc":""})");
}

// A field the header store cannot hold (65,534 bytes or more) is refused, and the process goes on
// serving: a head field with 431, a trailer field (after the body) with 400.
TEST(Server, RefusesFieldsTooLongToStoreAndGoesOn) {
  LiveServer server([](api::Service& svc) {
    AddEcho(svc);
    svc.NewApiRouter("/zarn").GETJWT("/me", [](api::Context&, api::ApiSession&) -> api::Reply {
      return {true, {}};
    });
  });
  const std::string big(70 * 1024, 'a');
  const std::vector<Refusal> cases = {
      {"header value", "GET /zarn/printr HTTP/1.1\r\nHost: t\r\nX-Big: " + big + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"header name", "GET /zarn/printr HTTP/1.1\r\nHost: t\r\nX" + big + ": 1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"cookie", "GET /zarn/printr HTTP/1.1\r\nHost: t\r\nCookie: dcsession=" + big + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"bearer token",
       "GET /zarn/me HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + big + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"chunked trailer",
       "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n"
       "X-Trailer: " +
           big + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  ExpectRefusedAndServing(server.port(), cases);
}

TEST(Server, ClosesConnectionsOfSlowAndIdleClients) {
  LiveServer server({}, apitest::TestConf(), TightOptions());
  struct Case {
    const char* what;
    std::string sent;
  };
  const Case cases[] = {
      {"idle", ""},
      {"head never finished", "GET /zarn/printr HTTP/1.1\r\nHo"},
      {"kept alive, then idle", kPrintr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(server.port());
    if (!c.sent.empty()) connection.Send(c.sent);
    const auto start = std::chrono::steady_clock::now();
    connection.ReceiveUntilClosed(std::chrono::seconds(10));
    EXPECT_TRUE(connection.closed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  }
}

TEST(Server, AnswersExpectContinueBeforeTheBody) {
  LiveServer server(AddEcho);
  RawConnection connection(server.port());
  connection.Send(
      "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(connection.ReadAnswer().result(), http::status::continue_);
  connection.Send("hello");
  EXPECT_EQ(connection.ReadAnswer().body(), R"({"errorNo":200,"result":"hello","errorDesc":""})");
}

TEST(Server, ClosesAfterAnHttp10Answer) {
  LiveServer server;
  RawConnection connection(server.port());
  connection.Send("GET /zarn/printr HTTP/1.0\r\n\r\n");
  const std::string answer = connection.ReceiveUntilClosed();
  EXPECT_TRUE(connection.closed());
  EXPECT_NE(answer.find(kPrintrOk), std::string::npos) << answer;
}

// Handlers block (the store calls do): as many run at once as the pool has slots, whatever the
// number of event loops.
TEST(Server, RunsAsManyHandlersAtOnceAsItHasSlots) {
  constexpr int kThreads = 8;
  std::mutex mutex;
  std::condition_variable all_in;
  int inside = 0;
  auto wait_for_all = [&](api::Context&, api::ApiSession&) -> api::Reply {
    std::unique_lock lock(mutex);
    ++inside;
    all_in.notify_all();
    const bool met =
        all_in.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= kThreads; });
    return {met, {}};
  };
  api::HttpOptions options = apitest::TestOptions();
  options.server.handler_slots = kThreads;
  options.server.io_loops = 1;
  LiveServer server(
      [&](api::Service& svc) { svc.NewApiRouter("/zarn").GET("/wait", wait_for_all); },
      apitest::TestConf(), options);
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kThreads; ++i) {
    answers.push_back(
        std::async(std::launch::async, [&] { return Get(server.port(), "/zarn/wait").body(); }));
  }
  for (auto& answer : answers) {
    EXPECT_EQ(answer.get(), R"({"errorNo":200,"result":true,"errorDesc":""})");
  }
}

// A port that cannot be had, taken or out of range, ends Run (an out-of-range port is not
// taken for another one); the other services go on.
TEST(Server, RunReturnsWhenThePortCannotBeHad) {
  LiveServer first;
  for (const int port : {first.port(), 70000, 65536 + first.port(), -1}) {
    SCOPED_TRACE(port);
    conf::AppConf configuration = apitest::TestConf();
    configuration.Port = port;
    auto second = api::NewHttpService(configuration, nullptr, nullptr, apitest::TestOptions());
    auto run = std::async(std::launch::async, [&] { second->Run(); });
    EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) second->Stop();
    EXPECT_EQ(Get(first.port(), "/zarn/printr").body(), kPrintrOk);
  }
  const api::Engine engine;
  api::Server server(engine, {});
  const testlog::StdoutCapture printed;
  EXPECT_EQ(server.Run(70000).Text(), "listen on :70000: port out of range");
  EXPECT_EQ(printed.Text(), "[HTTP] listen on :70000: port out of range\n");
}

}  // namespace
