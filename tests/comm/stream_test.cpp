// Stream watchers against the test bed's nats-server with JetStream.
#include <gtest/gtest.h>

#include <mutex>

#include "bus_fixture.h"

namespace {

using namespace std::chrono_literals;
using commtest::Quote;
using commtest::StdoutCapture;
using commtest::UniqueName;

TEST(StreamTopic, NamesTheStreamSubjectAndConsumer) {
  struct Case {
    const char* text;
    const char* stream;  // nullptr: refused
    const char* topic;
    const char* queue;
  };
  const Case cases[] = {
      {"orders#order.created", "orders", "order.created", "order-created-queue"},
      {"orders#order.created#workers", "orders", "order.created", "workers"},
      {"orders#order.created#workers#more", "orders", "order.created", "workers"},
      {"orders#order.created#", "orders", "order.created", "order-created-queue"},
      {"orders#", nullptr, nullptr, nullptr},
      {"#order.created", nullptr, nullptr, nullptr},
      {"orders", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto [names, err] = comm::ParseStreamAndTopic(c.text);
    if (c.stream == nullptr) {
      EXPECT_EQ(err.Text(), "streamAndTopic should like stream#topic") << c.text;
      continue;
    }
    EXPECT_FALSE(err) << c.text;
    EXPECT_EQ(names.Stream, c.stream) << c.text;
    EXPECT_EQ(names.Topic, c.topic) << c.text;
    EXPECT_EQ(names.Queue, c.queue) << c.text;
  }
}

TEST(StreamWatcher, PullMessageRefusesTheSameRegistrationTwice) {
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  const auto ignore = [](comm::Msg&, comm::JsonTarget&) {};
  StdoutCapture out;
  EXPECT_FALSE(bus->PullMessage("orders#order.created", ignore));
  EXPECT_EQ(bus->PullMessage("orders#order.created", ignore).Text(),
            "pack message Subject orders#order.created has registered");
  EXPECT_EQ(bus->PullMessage("orders#order.created#order-created-queue", ignore).Text(),
            "pack message Subject orders#order.created#order-created-queue has registered")
      << "the derived consumer name is the same consumer";
  EXPECT_FALSE(bus->PullMessage("orders#order.created#workers", ignore));
  EXPECT_EQ(bus->PullMessage("orders#", ignore).Text(), "streamAndTopic should like stream#topic");
  EXPECT_EQ(out.Count("-----------------------pullMessage-------------------------------------\n"
                      "streamAndTopic: orders#order.created\nstreamName: orders\n"
                      "topic: order.created\n"),
            1);
}

std::shared_ptr<comm::NatsStreamWather> Watcher(const std::string& stream, std::int64_t minutes,
                                                double fraction) {
  auto w = std::make_shared<comm::NatsStreamWather>();
  w->Stream = stream;
  w->Topic = stream + ".in";
  w->Queue = stream + "-queue";
  w->AckWaitMinute = minutes;
  w->AckWaitMinuteFloat = fraction;
  w->Cb2 = [](comm::Msg&) {};
  return w;
}

TEST(StreamWatcher, AcknowledgementWaitComesFromMinutesOrTheirFraction) {
  struct Case {
    std::int64_t minutes;
    double fraction;
    std::chrono::seconds want;
  };
  const Case cases[] = {
      {0, 0.5, 30s}, {2, 0.5, 30s}, {2, 0, 120s}, {0, 0.25, 15s}, {-1, -1, 30s},  // the server's
  };
  comm::StreamWatchers watchers;
  for (const Case& c : cases) watchers.push_back(Watcher(UniqueName("ackwait"), c.minutes, c.fraction));
  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(testbed::NatsUrl(), watchers));
  ASSERT_TRUE(out.WaitFor("Watching Stream succ=>", std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(commtest::ConsumerAckWait(running.bus(), watchers[i]->Stream, watchers[i]->Queue),
              std::chrono::nanoseconds(cases[i].want).count())
        << cases[i].minutes << " min, " << cases[i].fraction << " min";
  }
}

// What a watcher's callbacks saw.
struct Seen {
  std::mutex mu;
  std::vector<std::string> bodies;
  std::vector<std::uint64_t> deliveries;
  void Add(comm::Msg& m) {
    std::lock_guard<std::mutex> lock(mu);
    bodies.emplace_back(m.Data());
    deliveries.push_back(m.Metadata().first.NumDelivered);
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mu);
    return bodies.size();
  }
};

TEST(StreamWatcher, DispatchesToCb2RawOrDecodesForCbOrTerminates) {
  struct Case {
    const char* what;
    bool cb2;
    bool cb;
    bool entity;
    const char* body;
    bool seen;           // a callback got it
    const char* printed;  // a line it leads to, or ""
  };
  const Case cases[] = {
      {"Cb2 gets the raw body and never decodes", true, true, true, "not json", true, ""},
      {"Cb gets the decoded value", false, true, true, R"({"Sku":"a","Qty":2})", true, ""},
      {"a body that does not decode is terminated", false, true, true, "not json", false,
       "work msg err=> json: syntax error at offset 0"},
      {"Cb without Entity terminates", false, true, false, R"({"Sku":"a","Qty":2})", false,
       "work msg err=> json: no value to decode into"},
      {"no callback at all", false, false, true, R"({"Sku":"a","Qty":2})", false,
       "error no stream wather callback!!!!"},
  };
  std::vector<std::shared_ptr<Seen>> seen;
  comm::StreamWatchers watchers;
  for (const Case& c : cases) {
    auto s = std::make_shared<Seen>();
    auto w = Watcher(UniqueName("dispatch"), 0, 0.02);  // 1.2 s: redelivery would show
    w->Cb2 = nullptr;
    if (c.cb2) w->Cb2 = [s](comm::Msg& m) { s->Add(m); m.Ack(); };
    if (c.cb) {
      w->Cb = [s](comm::Msg& m, comm::JsonTarget& v) {
        EXPECT_EQ(comm::ValueOf<Quote>(v).Qty, 2);
        s->Add(m);
        m.Ack();
      };
    }
    if (c.entity) w->Entity = comm::EntityOf<Quote>();
    seen.push_back(s);
    watchers.push_back(w);
  }
  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(testbed::NatsUrl(), watchers));
  ASSERT_TRUE(out.WaitFor("Watching Stream succ=>", std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    commtest::JsPublish(running.bus(), watchers[i]->Topic, cases[i].body);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (*c.printed != '\0') {
      EXPECT_TRUE(out.WaitFor(c.printed)) << c.what;
    }
    if (c.seen) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (seen[i]->Size() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_EQ(seen[i]->Size(), 1u) << c.what;
      EXPECT_EQ(seen[i]->bodies[0], c.body) << c.what;
    }
  }
  EXPECT_TRUE(out.WaitFor("meta for  " + watchers[0]->Stream + " # " + watchers[0]->Topic +
                          " # " + watchers[0]->Queue + " #\n"));
  EXPECT_TRUE(out.WaitFor("meta NumDelivered 1 NumPending  0\n"));
  EXPECT_TRUE(out.WaitFor("meta Sequence.Consumer 1 Sequence.Stream  1\n"));
  // Past the acknowledgement wait: what was terminated stays gone, what no callback took
  // comes back.
  EXPECT_TRUE(out.WaitFor("error no stream wather callback!!!!", 2));
  EXPECT_EQ(out.Count("work msg err=>"), 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(seen[i]->Size(), cases[i].seen ? 1u : 0u) << cases[i].what;
  }
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(commtest::StreamInfo(running.bus(), watchers[i]->Stream).messages, 0u)
        << cases[i].what << ": a terminated message leaves the work queue";
  }
}

TEST(StreamWatcher, UnacknowledgedMessageComesBackAfterTheWait) {
  auto seen = std::make_shared<Seen>();
  auto w = Watcher(UniqueName("redeliver"), 0, 0.02);  // 1.2 s
  w->Cb2 = [seen](comm::Msg& m) {
    seen->Add(m);
    if (seen->Size() == 2) m.Ack();  // the second time only
  };
  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(testbed::NatsUrl(), {w}));
  ASSERT_TRUE(out.WaitFor("Watching Stream succ=>"));
  const auto sent = std::chrono::steady_clock::now();
  commtest::JsPublish(running.bus(), w->Topic, R"({"Sku":"a"})");
  const auto deadline = sent + 15s;
  while (seen->Size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 1s);
  ASSERT_EQ(seen->Size(), 2u);
  EXPECT_EQ(seen->deliveries, (std::vector<std::uint64_t>{1, 2}));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(seen->Size(), 2u) << "an acknowledged message does not come back";
}

TEST(StreamWatcher, RunsOncePerConnectionHoweverOftenItIsStarted) {
  auto w = Watcher(UniqueName("once"), 0, 0.02);
  w->Cb2 = [](comm::Msg& m) { m.Ack(); };
  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(testbed::NatsUrl(), {w}));
  const std::string subscribed = "Watching Stream succ=> " + w->Stream + " ";
  ASSERT_TRUE(out.WaitFor(subscribed));
  // As a registration does that comes while the connection starts its watchers.
  const comm::StartStreamWatcherHandle start = running.bus().RuntimeStartStreamWatcher();
  ASSERT_TRUE(start);
  EXPECT_FALSE(start(w));
  EXPECT_FALSE(start(w));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(out.Count(subscribed), 1);
}

TEST(StreamWatcher, ExistingStreamIsUsedUnchanged) {
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  const std::string stream = UniqueName("existing");
  ASSERT_FALSE(bus->CreateStream(stream, stream + ".first").second);
  ASSERT_FALSE(bus->CreateStream(stream, stream + ".second").second);
  auto facts = commtest::StreamInfo(*bus, stream);
  EXPECT_EQ(facts.subjects, std::vector<std::string>{stream + ".first"});
  EXPECT_EQ(facts.retention, js_WorkQueuePolicy);

  auto w = Watcher(stream, 0, 0);
  w->Topic = stream + ".second";
  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(testbed::NatsUrl(), {w}));
  EXPECT_TRUE(out.WaitFor("WatchStream QueueSubscribeSync err  " + stream + " " + w->Topic));
  EXPECT_EQ(commtest::StreamInfo(*bus, stream).subjects,
            std::vector<std::string>{stream + ".first"});
}

TEST(StreamWatcher, PushMessageMakesTheStreamAndPullMessageReadsIt) {
  const std::string stream = UniqueName("pushed");
  const std::string text = stream + "#" + stream + ".placed#ignored";
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  std::mutex mu;
  std::vector<boost::json::value> values;
  ASSERT_FALSE(bus->PullMessage(text, [&](comm::Msg& m, comm::JsonTarget& v) {
    std::lock_guard<std::mutex> lock(mu);
    values.push_back(comm::ValueOf<boost::json::value>(v));
    m.Ack();
  }));
  StdoutCapture out;
  EXPECT_EQ(bus->PushMessage("no-topic#", Quote{}).Text(), "streamAndTopic should like stream#topic");
  ASSERT_FALSE(bus->PushMessage(text, Quote{"a", 7}));
  EXPECT_TRUE(out.WaitFor("-----------------------pushMessage-------------------------------------\n"
                          "streamAndTopic: " + text + "\nstreamName: " + stream +
                          "\ntopic: " + stream + ".placed\n"));
  EXPECT_EQ(commtest::StreamInfo(*bus, stream).retention, js_WorkQueuePolicy);

  commtest::RunningBus running(std::move(bus));
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!values.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pushed message did not come";
    std::this_thread::sleep_for(20ms);
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(values[0], (boost::json::object{{"Sku", "a"}, {"Qty", 7}}));
}

}  // namespace
