#pragma once
// What the bus tests share: the bus's printed lines, unique names on the shared server, a
// bus whose loop runs beside the test, a NATS server of the test's own, raw requests.
#include <boost/describe.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/nats_bus.h"
#include "support/process.h"
#include "support/testbed.h"

namespace commtest {

using namespace std::chrono_literals;

// A record the tests send and receive.
struct Quote {
  std::string Sku;
  std::int64_t Qty = 0;
};
BOOST_DESCRIBE_STRUCT(Quote, (), (Sku, Qty))

// What this process writes to standard output while the object lives, where the bus prints
// its lines. The text is written on to the real standard output at the end, so that a
// failing test still shows it.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string Text() const;
  int Count(std::string_view text) const;
  // Waits until `text` was printed at least `times` times.
  bool WaitFor(std::string_view text, int times = 1, std::chrono::milliseconds timeout = 15s) const;

 private:
  testbed::TempDir dir_;
  std::string file_;
  int saved_stdout_ = -1;
};

// A name no other test uses on the shared server: letters, digits and "-".
std::string UniqueName(std::string_view prefix);

// Connects a bus or fails the test.
std::shared_ptr<comm::NatsBus> ConnectBus(const std::string& url,
                                          comm::StreamWatchers watchers = {},
                                          comm::Replyers replyers = {});

// A bus whose Run works on a thread of its own until the object goes; Run has begun when the
// constructor returns.
class RunningBus {
 public:
  explicit RunningBus(std::shared_ptr<comm::NatsBus> bus);
  ~RunningBus();
  RunningBus(const RunningBus&) = delete;
  RunningBus& operator=(const RunningBus&) = delete;
  comm::NatsBus& bus() const { return *bus_; }

 private:
  std::shared_ptr<comm::NatsBus> bus_;
  std::thread loop_;
};

// A nats-server with JetStream of the test's own, on a fixed port and data folder, so that
// it can be stopped and started again as the same server.
class OwnNatsServer {
 public:
  OwnNatsServer();
  void Start();
  void Stop();
  std::string Url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

 private:
  testbed::TempDir dir_;
  int port_;
  std::unique_ptr<testbed::Process> process_;
};

// The reply body of a request made on a connection of its own; none on a time-out.
std::optional<std::string> RawRequest(const std::string& url, const std::string& subject,
                                      std::string_view body,
                                      std::chrono::milliseconds timeout = 3s);

// The acknowledgement wait of a consumer as the server keeps it, in nanoseconds.
std::int64_t ConsumerAckWait(comm::NatsBus& bus, const std::string& stream,
                             const std::string& consumer);

// Publishes `body` into the stream that holds `subject`, waiting for the server's ack.
void JsPublish(comm::NatsBus& bus, const std::string& subject, std::string_view body);

struct StreamFacts {
  std::vector<std::string> subjects;
  jsRetentionPolicy retention = js_LimitsPolicy;
  std::uint64_t messages = 0;
};
StreamFacts StreamInfo(comm::NatsBus& bus, const std::string& stream);

// A program's path found in PATH.
std::string FindProgram(const std::string& name);

}  // namespace commtest
