// Handlers that block (a sleep, store calls with the store down) against a real listening
// service: they hold their own handler slots only, never the other clients' requests.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "api/live_server.h"
#include "comm/blocking.h"
#include "db/mongo.h"
#include "db/store_fixture.h"

namespace {

using apitest::Get;
using apitest::LiveServer;
using apitest::RawConnection;
using Clock = std::chrono::steady_clock;
using storetest::UnreachableStore;

constexpr char kPrintrOk[] = R"({"errorNo":200,"result":"","errorDesc":""})";

// The service's own defaults for the loops and the slots.
api::HttpOptions DefaultOptions() {
  api::HttpOptions options;
  options.server.io_loops = api::ServerOptions().io_loops;
  options.server.handler_slots = api::ServerOptions().handler_slots;
  return options;
}

// Whether /printr is answered in under 100 ms on a new connection, in one of three tries (a
// loaded machine may hold one try up), each while the slow handlers still wait.
bool AnsweredAtOnce(int port) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    RawConnection connection(port);
    const auto start = Clock::now();
    connection.Send("GET /zarn/printr HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    const std::string answer = connection.ReceiveUntilClosed(std::chrono::milliseconds(500));
    if (answer.find(kPrintrOk) != std::string::npos &&
        Clock::now() - start < std::chrono::milliseconds(100)) {
      return true;
    }
  }
  return false;
}

TEST(SlowHandlers, ASleepingHandlerDelaysNoOtherConnection) {
  std::promise<void> wake;
  const std::shared_future<void> woken = wake.get_future().share();
  LiveServer server(
      [&](api::Service& svc) {
        svc.NewApiRouter("/zarn").GET(
            "/sleep", [woken](api::Context&, api::ApiSession&) -> api::Reply {
              return {woken.wait_for(std::chrono::seconds(3)) == std::future_status::ready, {}};
            });
      },
      apitest::TestConf(), DefaultOptions());
  // 64 kept-alive connections, each served once; the first one's next request sleeps.
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 64; ++i) {
    open.push_back(std::make_unique<RawConnection>(server.port()));
    open.back()->Send("GET /zarn/printr HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(open.back()->ReadAnswer().body(), kPrintrOk);
  }
  open.front()->Send("GET /zarn/sleep HTTP/1.1\r\nHost: t\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the handler is asleep
  EXPECT_TRUE(AnsweredAtOnce(server.port()));
  // The kept-alive ones are served meanwhile too.
  for (std::size_t i = 1; i < open.size(); i += 9) {
    open[i]->Send("GET /zarn/printr HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(open[i]->ReadAnswer().body(), kPrintrOk);
  }
  wake.set_value();
  EXPECT_EQ(open.front()->ReadAnswer().body(), R"({"errorNo":200,"result":true,"errorDesc":""})");
}

// A wait for a socket (as the store's transport makes) suspends its request, not the thread:
// with one loop and one handler slot, twenty requests wait at once and another client is
// served meanwhile.
TEST(SlowHandlers, SocketWaitsSuspendTheirRequestNotItsThread) {
  std::mutex mu;
  std::vector<int> senders;  // guarded by mu; one per waiting request
  api::HttpOptions options;
  options.server.io_loops = 1;
  options.server.handler_slots = 1;
  LiveServer server(
      [&](api::Service& svc) {
        svc.NewApiRouter("/zarn").GET("/wait", [&](api::Context&, api::ApiSession&) -> api::Reply {
          int pair[2];
          if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {false, {}};
          {
            const std::lock_guard lock(mu);
            senders.push_back(pair[1]);
          }
          const int ready = comm::WaitReady(pair[0], POLLIN, 10000);
          ::close(pair[0]);
          return {ready, {}};
        });
      },
      apitest::TestConf(), options);
  constexpr int kWaiting = 20;
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(server.port()));
    waiting.back()->Send("GET /zarn/wait HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    {
      const std::lock_guard lock(mu);
      if (senders.size() == kWaiting) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    const std::lock_guard lock(mu);
    ASSERT_EQ(senders.size(), static_cast<std::size_t>(kWaiting)) << "the waits ran one at a time";
  }
  EXPECT_TRUE(AnsweredAtOnce(server.port()));
  {
    const std::lock_guard lock(mu);
    for (const int fd : senders) {
      EXPECT_EQ(::write(fd, "x", 1), 1);
      ::close(fd);
    }
  }
  for (auto& connection : waiting) {
    EXPECT_EQ(connection->ReadAnswer().body(), R"({"errorNo":200,"result":1,"errorDesc":""})");
  }
}

// A server that stops ends the waits of its handlers: they fail, the handlers end, and the
// stop takes none of the waits' time.
TEST(SlowHandlers, AStoppingServerEndsItsHandlersWaits) {
  std::atomic<int> started{0};
  std::atomic<int> cancelled{0};
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const auto stopped_at = [&] {
    api::HttpOptions options;
    options.server.io_loops = 2;
    const auto wait = [&](api::Context&, api::ApiSession&) -> api::Reply {
      ++started;
      // One descriptor may be awaited by one request of a loop at a time.
      const int fd = ::dup(pair[0]);
      const int ready = comm::WaitReady(fd, POLLIN, 30000);
      if (ready < 0 && errno == ECANCELED) ++cancelled;
      ::close(fd);
      return {ready, {}};
    };
    LiveServer server([&](api::Service& svc) { svc.NewApiRouter("/zarn").GET("/wait", wait); },
                      apitest::TestConf(), options);
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 8; ++i) {
      waiting.push_back(std::make_unique<RawConnection>(server.port()));
      waiting.back()->Send("GET /zarn/wait HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (started.load() < 8 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Clock::now();
  }();
  EXPECT_LT(Clock::now() - stopped_at, std::chrono::seconds(5));
  EXPECT_EQ(started.load(), 8);
  EXPECT_EQ(cancelled.load(), 8);
  ::close(pair[0]);
  ::close(pair[1]);
}

// GET /zarn/count: the documents of a collection, one store request.
void AddCountRoute(api::Service& svc) {
  svc.NewApiRouter("/zarn").GET("/count", [](api::Context&, api::ApiSession& s) -> api::Reply {
    bson_t filter = BSON_INITIALIZER;
    auto [n, err] = s.Svc->Mongo->GetCollection("probe").CountDocuments(filter);
    bson_destroy(&filter);
    return {n, err};
  });
}

TEST(SlowHandlers, StoreDownHoldsOnlyTheStoreRequests) {
  db::MongoDB store = UnreachableStore("serverSelectionTimeoutMS=4000&connectTimeoutMS=500");
  LiveServer server(AddCountRoute, apitest::TestConf(), DefaultOptions(), &store);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 70; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(server.port()));
    waiting.back()->Send("GET /zarn/count HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all 70 wait for the store
  EXPECT_TRUE(AnsweredAtOnce(server.port()));
  // Each store request fails on its own once the driver gives up.
  const std::string answer = waiting.back()->ReadAnswer().body();
  EXPECT_NE(answer.find(R"("errorNo":500)"), std::string::npos) << answer;
}

// More requests at once than the store has clients: the ones past them wait for a client
// without holding their thread, which the requests that hold the clients need to go on.
TEST(SlowHandlers, RequestsPastTheStoresClientsWaitWithoutHoldingTheThread) {
  const std::string base = testbed::MongoUri();
  db::MongoDB store(storetest::PoolOn(base + (base.find('?') == std::string::npos ? "/?" : "&") +
                                      "maxPoolSize=2"),
                    storetest::FreshDatabaseName("zarn-clients"));
  api::HttpOptions options;
  options.server.io_loops = 1;
  options.server.handler_slots = 1;
  LiveServer server(AddCountRoute, apitest::TestConf(), options, &store);
  ASSERT_EQ(store.MaxClients(), 2u);
  std::vector<std::unique_ptr<RawConnection>> asking;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      asking.push_back(std::make_unique<RawConnection>(server.port()));
      asking.back()->Send("GET /zarn/count HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    for (auto& connection : asking) {
      EXPECT_EQ(connection->ReadAnswer().body(), R"({"errorNo":200,"result":0,"errorDesc":""})");
    }
    asking.clear();
  }
}

// Every slot may be in a store call at once: the store's client pool holds at least as many
// clients, and more when the connection string asks for more.
TEST(SlowHandlers, TheStoreKeepsAClientForEverySlot) {
  struct Case {
    std::string uri_options;
    int slots;
    std::uint32_t clients;
  };
  const Case cases[] = {
      {"", 100, 100},
      {"maxPoolSize=5", 300, 300},
      {"maxPoolSize=500", 100, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri_options);
    db::MongoDB store = UnreachableStore(c.uri_options);
    api::HttpOptions options = DefaultOptions();
    options.server.handler_slots = c.slots;
    LiveServer server({}, apitest::TestConf(), options, &store);
    EXPECT_EQ(store.MaxClients(), c.clients);
  }
}

}  // namespace
