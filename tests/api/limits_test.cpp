// Limits that hold for the whole process, not per connection: the open connections, and the
// request bytes held at once (in-process, and by the memory of a process of its own).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/live_server.h"
#include "api/server_process.h"

namespace {

using apitest::Get;
using apitest::LiveServer;
using apitest::RawConnection;
using namespace std::chrono_literals;

constexpr char kPrintr[] = "GET /zarn/printr HTTP/1.1\r\nHost: t\r\n\r\n";
constexpr char kPrintrOk[] = R"({"errorNo":200,"result":"","errorDesc":""})";

// A plain blocking socket to the port; -1 when the connection fails.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends what it can; false once the server has closed (or reset) the connection.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

TEST(Limits, ConnectionsPastTheCapAreClosedAndTheOthersServed) {
  api::HttpOptions options = apitest::TestOptions();
  options.server.max_connections = 4;
  LiveServer server({}, apitest::TestConf(), options);
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<RawConnection>(server.port()));
    open.back()->Send(kPrintr);
    EXPECT_EQ(open.back()->ReadAnswer().body(), kPrintrOk);
  }
  // The fifth is closed as soon as it is accepted.
  RawConnection past(server.port());
  EXPECT_EQ(past.ReceiveUntilClosed(2s), "");
  EXPECT_TRUE(past.closed());
  for (const auto& connection : open) {
    connection->Send(kPrintr);
    EXPECT_EQ(connection->ReadAnswer().body(), kPrintrOk);
  }
  // One goes, and there is room again.
  open.pop_back();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    std::this_thread::sleep_for(20ms);
    RawConnection again(server.port());
    again.Send(kPrintr);
    served = again.ReceiveUntilClosed(300ms).find(kPrintrOk) != std::string::npos;
  }
  EXPECT_TRUE(served);
}

TEST(Limits, ARequestPastTheByteBudgetIsAnswered503) {
  api::HttpOptions options = apitest::TestOptions();
  options.server.request_bytes = 512 * 1024;
  LiveServer server(
      [](api::Service& svc) {
        svc.NewApiRouter("/zarn").POST("/echo",
                                       [](api::Context& c, api::ApiSession&) -> api::Reply {
                                         return {static_cast<std::int64_t>(c.Body().size()), {}};
                                       });
      },
      apitest::TestConf(), options);
  const std::string big(1024 * 1024, 'b');
  RawConnection connection(server.port());
  connection.Send("POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                  std::to_string(big.size()) + "\r\n\r\n");
  const int fd = Connect(server.port());  // a second client sends a body within the budget
  ASSERT_GE(fd, 0);
  SendAll(fd, "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n" +
                  std::string(100000, 's'));
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  EXPECT_NE(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)))
                .find(R"("result":100000)"),
            std::string::npos);
  ::close(fd);
  try {
    connection.Send(big);
  } catch (const std::exception&) {
    // Closed by the server while the body was still coming: what the test looks for.
  }
  const std::string answer = connection.ReceiveUntilClosed();
  EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable", 0), 0u) << answer.substr(0, 200);
  EXPECT_TRUE(connection.closed());
  EXPECT_EQ(Get(server.port(), "/zarn/printr").body(), kPrintrOk);
}

// 40 clients each sending an 8 MiB body (320 MiB in all) to a process with a budget of 32 MiB:
// its memory grows by the budget at most, plus a margin; the requests past the budget are
// refused and the process still serves.
TEST(Limits, TheProcessHoldsNoMoreRequestBytesThanItsBudget) {
  constexpr std::size_t kBudget = 32 * 1024 * 1024;
  constexpr std::size_t kBody = 8 * 1024 * 1024;
  const apitest::ServerProcess server({{"ZARN_HTTP_REQUEST_BYTES", std::to_string(kBudget)}});
  const int port = server.port();
  const long start_kb = server.StatusKb("VmRSS");

  // Every client sends all but the body's last byte, so that the server holds what it took.
  const std::string head =
      "POST /zarn/echo HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(kBody) +
      "\r\n\r\n";
  const std::string body(kBody - 1, 'm');
  std::vector<int> clients(40, -1);
  std::vector<std::thread> senders;
  for (int& fd : clients) {
    fd = Connect(port);
    ASSERT_GE(fd, 0);
    senders.emplace_back([fd, &head, &body] { SendAll(fd, head) && SendAll(fd, body); });
  }
  for (std::thread& sender : senders) sender.join();
  const long peak_kb = server.StatusKb("VmHWM");
  EXPECT_EQ(Get(port, "/zarn/printr").body(), kPrintrOk);
  int refused = 0;
  for (const int fd : clients) {
    char buf[256];
    timeval tv{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)).find(" 503 ") != std::string::npos) {
      ++refused;
    }
    ::close(fd);
  }
  EXPECT_GE(refused, 36);  // at most four 8 MiB bodies fit in 32 MiB
  if (apitest::kPlainMemory) {
    constexpr long kMarginKb = 24 * 1024;
    EXPECT_LT(peak_kb - start_kb, static_cast<long>(kBudget / 1024) + kMarginKb)
        << "RSS from " << start_kb << " kB to a peak of " << peak_kb << " kB";
  }
}

}  // namespace
