// Across a lost and regained connection: a nats-server of the test's own is stopped and
// started again on the same port and data folder.
#include <gtest/gtest.h>

#include <mutex>

#include "bus_fixture.h"

namespace {

using namespace std::chrono_literals;
using commtest::StdoutCapture;
using commtest::UniqueName;

TEST(Reconnection, DisconnectionStopsWatchersAndReconnectionRestartsEverything) {
  commtest::OwnNatsServer server;
  std::mutex mu;
  std::vector<std::string> received;
  comm::StreamWatchers watchers;
  for (const char* name : {"first", "second"}) {
    auto w = std::make_shared<comm::NatsStreamWather>();
    w->Stream = UniqueName(name);
    w->Topic = w->Stream + ".in";
    w->Queue = w->Stream + "-queue";
    w->Cb2 = [&](comm::Msg& m) {
      std::lock_guard<std::mutex> lock(mu);
      received.emplace_back(m.Data());
      m.Ack();
    };
    watchers.push_back(w);
  }
  auto echo = std::make_shared<comm::NatsMsgReplyer>();
  echo->Subject = "reconnect.echo";
  echo->Entity = comm::EntityOf<boost::json::value>();
  echo->Cb2 = [](comm::Msg&, comm::JsonTarget& v) {
    return std::pair<comm::AnyValue, comm::Error>{comm::ValueOf<boost::json::value>(v), {}};
  };
  // Added once the loop runs: it joins at the next reconnection.
  auto late = std::make_shared<comm::NatsMsgReplyer>(*echo);
  late->Subject = "reconnect.late";
  const auto answers = [&](const std::string& subject) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto reply = commtest::RawRequest(server.Url(), subject, "[1]", 500ms)) {
        return *reply == R"({"ErrorNo":200,"ErrorDesc":"","Result":"[1]"})";
      }
    }
    return false;
  };

  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(server.Url(), watchers, {echo}));
  ASSERT_TRUE(out.WaitFor("Watching Stream succ=>", 2));
  ASSERT_TRUE(answers(echo->Subject));
  running.bus().AddReplyers(late);
  EXPECT_FALSE(commtest::RawRequest(server.Url(), late->Subject, "[1]", 500ms));

  server.Stop();
  EXPECT_TRUE(out.WaitFor(" Got disconnected! Reason: "));
  // A watcher sees the cancellation after its fetch wait at the latest.
  for (const auto& w : watchers) {
    EXPECT_TRUE(out.WaitFor("Watching Stream Conn closed " + w->Stream + " " + w->Topic + "\n"));
  }
  EXPECT_EQ(out.Count("Watching Stream succ=>"), 2);

  server.Start();
  EXPECT_TRUE(out.WaitFor(" Got reconnected to " + server.Url() + "!\n"));
  for (const auto& w : watchers) {
    EXPECT_TRUE(out.WaitFor("Watching Stream succ=> " + w->Stream + " " + w->Topic + " " +
                            w->Queue + "\n", 2));
  }
  EXPECT_TRUE(answers(echo->Subject)) << "the responder answers after the reconnection";
  EXPECT_TRUE(answers(late->Subject)) << "the responder added while running joins now";
  for (const auto& w : watchers) commtest::JsPublish(running.bus(), w->Topic, w->Stream);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (received.size() == watchers.size()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the restarted watchers took nothing";
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(out.Count("Watching Stream  "), 4) << "each watcher started once per connection";
}

}  // namespace
