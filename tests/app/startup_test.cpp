// The zarn process on a real bus, configuration service and database: what happens at start-up
// when each of its connections works or fails, and the order in which its objects are built.
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/testbed.h"

namespace {

using namespace std::chrono_literals;

// A bus of the test's own, so that no other test's configuration service answers ours.
class OwnNats {
 public:
  OwnNats()
      : port_(testbed::FreePort()),
        server_({.args = {"/usr/sbin/nats-server", "-a", "127.0.0.1", "-p", std::to_string(port_)}}) {
    EXPECT_TRUE(server_.WaitForOutput("Server is ready", 20s)) << server_.Output();
  }
  std::string Url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  testbed::Process server_;
};

// Counts the configuration requests that reach the bus, whoever answers them.
class ConfigRequestCounter {
 public:
  explicit ConfigRequestCounter(const std::string& url) {
    EXPECT_EQ(natsConnection_ConnectTo(&nc_, url.c_str()), NATS_OK);
    EXPECT_EQ(natsConnection_Subscribe(&sub_, nc_, "request.configer.>", &Count, &count_), NATS_OK);
    EXPECT_EQ(natsConnection_Flush(nc_), NATS_OK);
  }
  ~ConfigRequestCounter() {
    natsSubscription_Destroy(sub_);
    natsConnection_Destroy(nc_);
  }
  int count() const { return count_.load(); }

 private:
  static void Count(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    ++*static_cast<std::atomic<int>*>(closure);
    natsMsg_Destroy(msg);
  }
  natsConnection* nc_ = nullptr;
  natsSubscription* sub_ = nullptr;
  std::atomic<int> count_{0};
};

// The configuration service, answering from a file that maps the two names of the service.
class Configer {
 public:
  Configer(const std::string& nats_url, const std::string& folder, const std::string& redis_value,
           const std::string& mongo_value = testbed::MongoUri() + "/zarn_startup?connectTimeoutMS=5000")
      : file_(folder + "/configer.yaml") {
    std::ofstream(file_) << "sorvak-mongo: \"" << mongo_value << "\"\n"
                         << "sorvak-redis: \"" << redis_value << "\"\n";
    process_ = std::make_unique<testbed::Process>(testbed::Process::Options{
        .args = {ZARN_BINARY_DIR "/tools/configer/configer", "-nats", nats_url, "-file", file_}});
    WaitUntilItAnswers(nats_url);
  }

 private:
  static void WaitUntilItAnswers(const std::string& url) {
    natsConnection* nc = nullptr;
    ASSERT_EQ(natsConnection_ConnectTo(&nc, url.c_str()), NATS_OK);
    const char body[] = R"({"Name":"sorvak-mongo"})";
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
      natsMsg* reply = nullptr;
      answered = natsConnection_RequestString(&reply, nc, "request.configer.dev", body, 200) == NATS_OK;
      natsMsg_Destroy(reply);
      if (!answered) std::this_thread::sleep_for(50ms);
    }
    natsConnection_Destroy(nc);
    ASSERT_TRUE(answered) << "the configuration service does not answer";
  }
  std::string file_;
  std::unique_ptr<testbed::Process> process_;
};

std::string WriteAppYaml(const std::string& folder, const std::string& nats_url, int port) {
  const std::string path = folder + "/app.yaml";
  std::ofstream(path) << "Name: zarn\n"
                      << "Port: " << port << "\n"
                      << "Log:\n  FileName: " << folder << "/log/zarn.log\n  Level: -1\n"
                      << "  ServiceName: zarn-test\n"
                      << "Nats:\n  Url: " << nats_url << "\n  MaxReconnect: 1\n  ReconnDelaySecond: 1\n";
  return path;
}

testbed::Process::Options ZarnOptions(const std::string& conf) {
  return {.args = {ZARN_BINARY_DIR "/zarn", "-conf", conf},
          .unset_env = {"NATS", "MONGO", "REDIS"}};
}

// Position of `text` in `output`, failing the test when it is not there.
std::size_t PositionOf(const std::string& output, const std::string& text) {
  const auto at = output.find(text);
  EXPECT_NE(at, std::string::npos) << "missing \"" << text << "\" in:\n" << output;
  return at;
}

std::string Get(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// Polls until the service answers `path`; the body of the answer, or "" when it never does.
std::string WaitForAnswer(int port, const std::string& path) {
  for (int i = 0; i < 300; ++i) {
    const std::string answer = Get(port, path);
    if (!answer.empty()) return answer.substr(answer.find("\r\n\r\n") + 4);
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

TEST(Startup, UnreachableBusFailsTheStartBeforeAnyConfigurationRequest) {
  OwnNats nats;
  ConfigRequestCounter requests(nats.Url());
  testbed::TempDir dir;
  // A port where nothing listens: the bus's first connection fails.
  const std::string dead = "nats://127.0.0.1:" + std::to_string(testbed::FreePort());
  testbed::Process zarn(ZarnOptions(WriteAppYaml(dir.path(), dead, testbed::FreePort())));
  const auto status = zarn.Wait(60s);
  ASSERT_TRUE(status.has_value());
  const std::string out = zarn.Output();
  EXPECT_TRUE(status->exited && status->code != 0) << out;
  EXPECT_LT(PositionOf(out, "Env NATS=>"), PositionOf(out, "the zarn service start fail"));
  EXPECT_EQ(out.find("mongodns"), std::string::npos) << out;
  EXPECT_EQ(requests.count(), 0);
}

TEST(Startup, MalformedRedisStringStillServes) {
  OwnNats nats;
  testbed::TempDir dir;
  Configer configer(nats.Url(), dir.path(), "no-database-field");
  const int port = testbed::FreePort();
  testbed::Process zarn(ZarnOptions(WriteAppYaml(dir.path(), nats.Url(), port)));
  EXPECT_EQ(WaitForAnswer(port, "/zarn/printr"), R"({"errorNo":200,"result":"","errorDesc":""})")
      << zarn.Output();
  // The string was refused before an address was read from it: no client was made.
  EXPECT_NE(zarn.Output().find("config rediscnf =>"), std::string::npos) << zarn.Output();
  EXPECT_EQ(zarn.Output().find("redis-format addr =>"), std::string::npos) << zarn.Output();
}

TEST(Startup, BuildsInDependencyOrderAndExitsZeroWhenThePortIsTaken) {
  OwnNats nats;
  testbed::TempDir dir;
  Configer configer(nats.Url(), dir.path(), testbed::RedisAddr() + "#0");
  // Hold the HTTP port, so that the listener cannot be opened.
  auto taken = std::make_unique<testbed::HeldPort>(/*any_address=*/true);

  // An empty token key: the HTTP service warns about it as it is built, which marks its place.
  testbed::Process zarn(ZarnOptions(WriteAppYaml(dir.path(), nats.Url(), taken->port())));
  const auto status = zarn.Wait(60s);
  taken.reset();
  ASSERT_TRUE(status.has_value());
  const std::string out = zarn.Output();
  EXPECT_TRUE(status->exited) << out;
  EXPECT_EQ(status->code, 0) << out;
  const auto configuration = PositionOf(out, "Env NATS=>");
  const auto bus = PositionOf(out, "Connected");
  const auto mongo = PositionOf(out, "mongo-format database =>");
  const auto redis = PositionOf(out, "redis-format addr =>");
  const auto http = PositionOf(out, "\"level\":\"warn\"");
  EXPECT_LT(configuration, bus);
  EXPECT_LT(bus, mongo);
  EXPECT_LT(mongo, redis);
  EXPECT_LT(redis, http);
}

// A MongoDB string whose server is down: nothing listens on its port. Its password holds an
// unescaped "@", so the driver takes the password's tail for part of a host name.
std::string StoreDownUri(const std::string& options) {
  return "mongodb://shop:Sx@Qz7Kw@127.0.0.1:" + std::to_string(testbed::FreePort()) + "/zarn?" +
         options;
}

TEST(Startup, StoreDownWritesNoDriverLineAndNoPassword) {
  OwnNats nats;
  testbed::TempDir dir;
  Configer configer(nats.Url(), dir.path(), testbed::RedisAddr() + "#0",
                    StoreDownUri("serverSelectionTimeoutMS=2000&zarnNoSuchOption=1"));
  const std::string conf = WriteAppYaml(dir.path(), nats.Url(), testbed::FreePort());
  // On a terminal, as an operator runs it: standard output is line-buffered there, so whatever
  // is written to it through stdio shows at once.
  // The driver's counters in shared memory are made when the library loads, before main; a
  // segment left by an earlier process of the same pid makes it warn there, out of our reach.
  testbed::Process zarn({.args = {"/usr/bin/script", "-q", "-e", "-c",
                                  ZARN_BINARY_DIR "/zarn -conf " + conf, "/dev/null"},
                         .env = {{"MONGOC_DISABLE_SHM", "1"}},
                         .unset_env = {"NATS", "MONGO", "REDIS"}});
  const auto status = zarn.Wait(60s);
  ASSERT_TRUE(status.has_value());
  const std::string out = zarn.Output();
  EXPECT_TRUE(status->exited && status->code != 0) << out;
  PositionOf(out, "panic: mongo ping: ");
  // The driver's own line form: "2024/05/01 08:30:00.0123: [4242]:    DEBUG: ..."
  const std::regex driver_line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{4}: \[\d+\]:)");
  EXPECT_FALSE(std::regex_search(out, driver_line)) << out;
  std::string lower = out;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("qz7kw"), std::string::npos) << out;
  // What the driver says above debug level is in the service's log, at its level.
  const auto warning = PositionOf(out, R"(Unsupported URI option \"zarnnosuchoption\")");
  const auto line = out.rfind('\n', warning) + 1;
  EXPECT_EQ(out.substr(line, 15), R"({"level":"warn")") << out;
}

TEST(Startup, TerminationSignalDuringTheStoreWaitEndsTheProcessAtOnce) {
  OwnNats nats;
  testbed::TempDir dir;
  // The driver's default server selection: half a minute before the ping gives up.
  Configer configer(nats.Url(), dir.path(), testbed::RedisAddr() + "#0",
                    StoreDownUri("connectTimeoutMS=5000"));
  for (const int sig : {SIGTERM, SIGINT}) {
    testbed::Process zarn(ZarnOptions(WriteAppYaml(dir.path(), nats.Url(), testbed::FreePort())));
    ASSERT_TRUE(zarn.WaitForOutput("mongo-format database =>", 30s)) << zarn.Output();
    std::this_thread::sleep_for(500ms);  // into the wait
    zarn.Signal(sig);
    const auto status = zarn.Wait(1s);
    ASSERT_TRUE(status.has_value()) << "still running a second after signal " << sig << "\n"
                                    << zarn.Output();
    EXPECT_TRUE(status->exited) << "ended by signal " << status->code;
    EXPECT_NE(status->code, 0);
  }
}

}  // namespace
