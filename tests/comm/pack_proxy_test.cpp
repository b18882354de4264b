// Pack messages end to end: a local and a remote nats-server (JetStream on both, so that a
// stream made on the wrong side would show) of the test's own, tools/pack-proxy between them,
// the caller and the puller on the local bus, the stream and the services on the remote one.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "bus_fixture.h"
#include "comm/nats_errors.h"
#include "comm/pack.h"

namespace {

using namespace std::chrono_literals;
using commtest::Quote;
using commtest::UniqueName;
using Verdict = std::pair<std::optional<comm::RespPackMessage>, comm::Error>;

// The search goes on one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
int Occurrences(const std::string& text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 20s) {
  // The condition is tried before the clock is read, so it runs at least once even with a zero
  // timeout. The deadline is looked at between tries and does not interrupt a condition that
  // blocks, so a slow request inside it can stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The stored message of `stream` at `seq`: body and message id; none when there is none.
std::optional<std::pair<std::string, std::string>> StoredMessage(comm::NatsBus& bus,
                                                                 const std::string& stream,
                                                                 std::uint64_t seq) {
  auto [js, err] = bus.JetStream();
  natsMsg* raw = nullptr;
  jsErrCode code{};
  if (js_GetMsg(&raw, js.get(), stream.c_str(), seq, nullptr, &code) != NATS_OK) return {};
  // Takes ownership as soon as the call has succeeded, so the message is released on return; the
  // body and id are copied into strings before that.
  const comm::NatsMsgPtr msg(raw);
  const char* id = nullptr;
  natsMsgHeader_Get(msg.get(), "Nats-Msg-Id", &id);
  // Built from pointer and length, since a body may hold arbitrary bytes. A message without the id
  // header leaves `id` null and yields an empty string, which the tests compare against.
  return std::pair{std::string(natsMsg_GetData(msg.get()),
                               static_cast<std::size_t>(natsMsg_GetDataLength(msg.get()))),
                   std::string(id != nullptr ? id : "")};
}

bool StreamExists(comm::NatsBus& bus, const std::string& stream) {
  auto [js, err] = bus.JetStream();
  jsStreamInfo* raw = nullptr;
  jsErrCode code{};
  // Any failure reads as "no such stream", an unreachable server included. That suits polling for
  // a stream to appear; a false by itself does not tell why.
  const natsStatus s = js_GetStreamInfo(&raw, js.get(), stream.c_str(), nullptr, &code);
  jsStreamInfo_Destroy(raw);
  return s == NATS_OK;
}

// What a puller's callback was handed, stream by stream, and how it answers.
class Puller {
 public:
  // `refusals`: how many times each message is refused (by error or by CanAck false) before
  // it is taken.
  comm::PackMessageCallback Callback(int refusals, bool by_error) {
    // Refusals are counted per body, across the callbacks of this Puller, so streams that share
    // one need different bodies. With `refusals` 1 the first delivery has seen = 1 and is refused,
    // the second has seen = 2 and is taken; with 0 the first is taken. The callback keeps `this`,
    // so the Puller must outlive the bus that holds it.
    return [this, refusals, by_error](const std::string& body) -> Verdict {
      std::lock_guard<std::mutex> lock(mu_);
      const int seen = ++seen_[body];
      arrivals_.push_back(std::chrono::steady_clock::now());
      if (seen > refusals) return {comm::RespPackMessage{true}, {}};
      if (by_error) return {std::nullopt, comm::Error("puller is busy")};
      return {comm::RespPackMessage{false}, {}};
    };
  }
  int Seen(const std::string& body) {
    std::lock_guard<std::mutex> lock(mu_);
    // Looks before indexing: operator[] would add an entry with count 0 for a body that has not
    // arrived, and All().size() would then count it as received.
    return seen_.count(body) ? seen_[body] : 0;
  }
  // Hands out a copy, so the caller can walk it without the lock while deliveries go on.
  std::map<std::string, int> All() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> seen_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

// Members are built before SetUp runs, so both servers are up and their URLs known when the proxy
// starts. GoogleTest makes a new fixture for each test, so no stream or registration carries over
// from one test to the next.
class PackProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy_ = std::make_unique<testbed::Process>(testbed::Process::Options{
        {PACK_PROXY_PROGRAM, "-local", local_.Url(), "-remote", remote_.Url()}, {}, {}, ""});
    // The tests use the proxy's subjects at once, so it must have reported ready. A fatal failure
    // in SetUp keeps the test body from running.
    ASSERT_TRUE(proxy_->WaitForOutput("pack-proxy: ready", 20s)) << proxy_->Output();
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "pack-proxy output:\n" << proxy_->Output();
  }
  // Registers a puller of `text` on a local bus and runs that bus's loop.
  commtest::RunningBus& StartPuller(const std::vector<std::pair<std::string, comm::PackMessageCallback>>& pulls) {
    auto bus = commtest::ConnectBus(local_.Url());
    for (const auto& [text, callback] : pulls) {
      // Registered before the bus is handed to RunningBus below, so the callbacks are in place
      // when its loop starts.
      EXPECT_FALSE(comm::PullPackMessage(*bus, "comm", text, 0, callback));
    }
    pullers_.push_back(std::make_unique<commtest::RunningBus>(std::move(bus)));
    // The reference stays valid when later pullers are added: the vector may move its pointers,
    // but the RunningBus itself stays where it is on the heap.
    return *pullers_.back();
  }
  // Waits until the proxy's remote watcher has made the stream.
  void AwaitStream(const std::string& stream) {
    ASSERT_TRUE(Eventually([&] { return StreamExists(*remote_bus_, stream); })) << stream;
  }

  // The order of the members matters. They are destroyed from the last to the first: the pullers'
  // buses, then the Puller they call into, the proxy, the two buses, and the servers at the very
  // end, when nothing is connected to them any more.
  commtest::OwnNatsServer local_;
  commtest::OwnNatsServer remote_;
  // Both follow their server's restarts, which only a running loop takes in.
  commtest::RunningBus caller_running_{commtest::ConnectBus(local_.Url())};
  commtest::RunningBus remote_running_{commtest::ConnectBus(remote_.Url())};
  comm::NatsBus* caller_ = &caller_running_.bus();
  comm::NatsBus* remote_bus_ = &remote_running_.bus();
  std::unique_ptr<testbed::Process> proxy_;
  Puller puller;  // outlives the pullers' buses, whose callbacks it holds
  std::vector<std::unique_ptr<commtest::RunningBus>> pullers_;
};

TEST_F(PackProxy, PushLandsInTheRemoteStreamAndAMessageIdGivenTwiceLandsOnce) {
  const std::string stream = UniqueName("orders");
  const std::string text = stream + "#" + stream + ".placed";
  // `n` becomes the quantity in the body, and the accepted pushes use the sequence they should get
  // as `n`, so a stored body also tells its expected place in the stream.
  const auto push = [&](int n, std::vector<comm::PubOpt> opts) {
    const comm::RequestOptions options{0s, std::move(opts), ""};
    return comm::PushPackMessage(*caller_, text, Quote{"q", n}, &options);
  };
  // The text is stream#subject; a third part is of no use to a push and must not disturb it. This
  // message takes sequence 1.
  EXPECT_FALSE(comm::PushPackMessage(*caller_, text + "#ignored", Quote{"q", 1}));
  EXPECT_FALSE(push(2, {comm::MsgId("m-2")}));
  // The duplicate takes no sequence. The next push relies on that: it expects the last sequence to
  // be 2 and the last id to be m-2.
  EXPECT_FALSE(push(2, {comm::MsgId("m-2")})) << "a duplicate is no failure";
  EXPECT_FALSE(push(3, {comm::ExpectLastSequence(2), comm::ExpectStream(stream),
                        comm::ExpectLastMsgId("m-2"), comm::MsgId("m-3")}));
  // The stream has a single subject, so the last sequence on that subject is the stream's last, 3.
  // This push has no message id, and is stored with an empty one.
  EXPECT_FALSE(push(4, {comm::ExpectLastSequencePerSubject(3), comm::AckWait(2s)}));
  struct Refused {
    std::vector<comm::PubOpt> opts;
    const char* reason;
  };
  // Four messages are stored by now, so 1 is too low and m-2 is no longer the last id. Zero is
  // treated in two ways: per subject it is passed on as an expectation and fails against sequence
  // 4, while for the whole stream it is turned down with a text of its own.
  const Refused refused[] = {
      {{comm::ExpectLastSequence(1)}, "wrong last sequence"},
      {{comm::ExpectStream("elsewhere")}, "expected stream does not match"},
      {{comm::ExpectLastMsgId("m-2")}, "wrong last msg ID"},
      {{comm::ExpectLastSequencePerSubject(0)}, "wrong last sequence"},
      {{comm::ExpectLastSequence(0)}, "ExpectLastSequence 0 (an empty stream) is not supported"},
  };
  for (const Refused& r : refused) {
    const comm::Error err = push(9, r.opts);
    EXPECT_NE(err.Text().find(r.reason), std::string::npos) << r.reason << ": " << err.Text();
  }

  const commtest::StreamFacts facts = commtest::StreamInfo(*remote_bus_, stream);
  // Six pushes went through without an error and five were refused; four messages means that
  // neither the duplicate nor a refused push left anything behind.
  EXPECT_EQ(facts.messages, 4u);
  EXPECT_EQ(facts.subjects, std::vector<std::string>{stream + ".placed"});
  EXPECT_EQ(facts.retention, js_WorkQueuePolicy);
  const std::pair<std::string, std::string> want[] = {{R"({"Sku":"q","Qty":1})", ""},
                                                      {R"({"Sku":"q","Qty":2})", "m-2"},
                                                      {R"({"Sku":"q","Qty":3})", "m-3"},
                                                      {R"({"Sku":"q","Qty":4})", ""}};
  // Stream sequences start at 1, the array at 0.
  for (std::uint64_t seq = 1; seq <= 4; ++seq) {
    EXPECT_EQ(StoredMessage(*remote_bus_, stream, seq), want[seq - 1]) << seq;
  }
  EXPECT_FALSE(StreamExists(*caller_, stream)) << "the local bus keeps no stream";
}

TEST_F(PackProxy, RefusesRemoteSubjectsOfTheServerAndWildcardsAndMalformedBodies) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The part before # is the stream name, the part after it the subject. The first three cases
  // have a bad subject, the last two a bad stream name, and the reason must quote the part at
  // fault.
  const Case pushes[] = {
      {"s#$JS.API.STREAM.DELETE.x", R"(subject "$JS.API.STREAM.DELETE.x" is reserved)"},
      {"s#a.>", R"(subject "a.>" may not hold a wildcard)"},
      {"s#a..b", R"(subject "a..b" has an empty token)"},
      {"s.x#a.b", R"(stream name "s.x" may not hold)"},
      {"s x#a.b", R"(stream name "s x" may not hold)"},
  };
  for (const Case& c : pushes) {
    const comm::Error err = comm::PushPackMessage(*caller_, c.text, 1);
    EXPECT_NE(err.Text().find(c.reason), std::string::npos) << c.text << ": " << err.Text();
  }
  for (const char* subject : {"$SYS.REQ.SERVER.PING", "_INBOX.abc", "svc.*", ""}) {
    const comm::Error err = comm::RequestPackApi(*caller_, subject, 1);
    EXPECT_TRUE(err) << subject;
    // A request sent on to a subject without a subscriber would end in the no-responders error, so
    // a different error tells a refusal from a failed delivery.
    EXPECT_FALSE(err.Is(comm::ErrNoResponders())) << subject << ": refused, never sent";
  }
  // Sent raw, because the client functions would build a well-formed body. The four fail at
  // different depths: empty, no JSON, a number where text belongs, and an unknown key inside an
  // option.
  for (const char* body : {"", "not json", R"({"Subject":7})", R"({"Subject":"s#t","PubOpts":[{"Nope":1}]})"}) {
    const auto reply = commtest::RawRequest(local_.Url(), "comm.pack.public.message", body);
    ASSERT_TRUE(reply) << body;
    comm::NatsResponse answer;
    ASSERT_FALSE(comm::DecodeJson(*reply, answer)) << *reply;
    EXPECT_EQ(answer.ErrorNo, 400) << body;
    EXPECT_NE(answer.ErrorDesc.find("json: "), std::string::npos) << answer.ErrorDesc;
  }
  // The third part of a pull's text names the consumer, here "c d" with a space. The reply is
  // searched as raw JSON, which is why the quotes in the expected text carry backslashes.
  const auto pull = commtest::RawRequest(
      local_.Url(), "comm.pack.pull.message",
      R"({"Subject":"s#a.b#c d","AckWaitMinute":1,"SubjectCallBack":"p#s#a.b#c d"})");
  ASSERT_TRUE(pull);
  EXPECT_NE(pull->find(R"(consumer name \"c d\" may not hold)"), std::string::npos) << *pull;
  EXPECT_EQ(comm::RequestPackApi(*caller_, "svc.after", 1).Text(),
            "nats: no responders available for request")
      << "still serving";
}

TEST_F(PackProxy, RemoteRequestAnswersThroughThePack) {
  auto quote = std::make_shared<comm::NatsMsgReplyer>();
  quote->Subject = "svc.quote";
  quote->Entity = comm::EntityOf<Quote>();
  // The negative quantity gives the test a failure raised by the service itself; its text has to
  // reach the caller unchanged. Otherwise the quantity is doubled, so the caller can tell a
  // computed answer from an echo.
  quote->Cb2 = [](comm::Msg&, comm::JsonTarget& v) {
    const Quote& q = comm::ValueOf<Quote>(v);
    if (q.Qty < 0) return std::pair<comm::AnyValue, comm::Error>{{}, comm::Error("out of stock")};
    return std::pair<comm::AnyValue, comm::Error>{Quote{q.Sku + "!", q.Qty * 2}, {}};
  };
  commtest::RunningBus service(commtest::ConnectBus(remote_.Url(), {}, {quote}));
  // A service that takes a second per call, each call on a thread of its own.
  std::mutex slow_mu;
  std::vector<std::thread> slow_calls;
  // The handler only starts a thread and returns, so the service can take the next call during the
  // one-second sleep. Without this the service itself would put the calls in a row, and the timing
  // below would say nothing about the proxy.
  auto [slow, slow_err] = remote_bus_->Subscribe("svc.slow", [&](comm::Msg& m) {
    std::lock_guard<std::mutex> lock(slow_mu);
    // The reply subject is copied because `m` is a reference belonging to the handler's call,
    // while the thread goes on after that call has returned.
    slow_calls.emplace_back([this, reply = std::string(m.Reply())] {
      std::this_thread::sleep_for(1s);
      remote_bus_->Publish(reply, R"({"ErrorNo":200,"ErrorDesc":"","Result":"1"})");
    });
  });
  ASSERT_FALSE(slow_err);
  auto [echo, err] = remote_bus_->Subscribe("svc.echo", [](comm::Msg& m) {
    // Puts the body it received into the error text. The caller gets this text back as its error
    // and so sees exactly what payload reached the remote side.
    const comm::NatsResponse r{404, "body was " + std::string(m.Data()), ""};
    m.Respond(comm::EncodeJson(r).first);
  });
  ASSERT_FALSE(err);
  // Until the service has subscribed, requests fail for want of a responder; the checks below need
  // it to be there.
  ASSERT_TRUE(Eventually([&] { return !comm::RequestPackApi(*caller_, "svc.quote", Quote{}); }));

  Quote out;
  EXPECT_FALSE(comm::RequestPackApi(*caller_, "svc.quote", Quote{"a", 2}, &out));
  EXPECT_EQ(out.Sku, "a!");
  EXPECT_EQ(out.Qty, 4);
  EXPECT_EQ(comm::RequestPackApi(*caller_, "svc.quote", Quote{"a", -1}).Text(), "out of stock");
  EXPECT_EQ(comm::RequestPackApi(*caller_, "svc.none", 1).Text(),
            "nats: no responders available for request");
  EXPECT_EQ(comm::RequestPackApi(*caller_, "svc.echo", comm::kNothing).Text(), "body was ")
      << "no payload is an empty body, and the remote's envelope comes as it was";
  EXPECT_EQ(comm::RequestPackApi(*caller_, "svc.echo", 5).Text(), "body was 5");

  // The carried time-out bounds the remote call, and slow calls do not wait for each other.
  const comm::RequestOptions brief{300ms, {}, ""};
  // 300 ms against a service that sleeps for a second. The typed null asks for no result but still
  // gives the result a type, since the options come after it in the argument list.
  EXPECT_EQ(comm::RequestPackApi(*caller_, "svc.slow", 1, static_cast<int*>(nullptr), &brief).Text(),
            "nats: timeout");
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      int one = 0;
      if (!comm::RequestPackApi(*caller_, "svc.slow", 1, &one) && one == 1) ++answered;
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(answered, 8);
  // One after another the calls would take at least 8 seconds, side by side about one; the limit
  // of 4 leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "eight 1-second calls at once";
  // The subscription is given up before the joins, so that no new call adds to slow_calls while
  // the loop walks it. The threads publish through remote_bus_ and refer to this test's fixture,
  // and a std::thread destroyed without a join would end the process.
  slow = comm::Subscription();
  for (std::thread& t : slow_calls) t.join();
}

TEST_F(PackProxy, OutsideTimesBeyondRangeAreHeldInRange) {
  auto [echo, err] = remote_bus_->Subscribe("svc.echo", [](comm::Msg& m) {
    m.Respond(R"({"ErrorNo":200,"ErrorDesc":"","Result":"1"})");
  });
  ASSERT_FALSE(err);
  ASSERT_TRUE(Eventually([&] { return !comm::RequestPackApi(*caller_, "svc.echo", 1); }));
  struct Case {
    const char* body;
    const char* want;  // a part of the answer
  };
  // A negative time-out runs out at once, and the largest 64-bit integer is cut to something
  // usable, so the call is answered. 1e300 does not fit an integer at all and is refused as a bad
  // body.
  const Case cases[] = {
      {R"({"Payload":1,"Subject":"svc.echo","Timeout":-5})", "nats: timeout"},
      {R"({"Payload":1,"Subject":"svc.echo","Timeout":9223372036854775807})", R"("Result":"1")"},
      {R"({"Payload":1,"Subject":"svc.echo","Timeout":1e300})", R"("ErrorNo":400)"},
  };
  for (const Case& c : cases) {
    const auto reply = commtest::RawRequest(local_.Url(), "comm.pack.public.api", c.body);
    ASSERT_TRUE(reply) << c.body;
    EXPECT_NE(reply->find(c.want), std::string::npos) << c.body << ": " << *reply;
  }
  const std::string stream = UniqueName("range");
  // Here both values are accepted, 1e300 too, unlike the request time-out above. They are pasted
  // without quotes, so they arrive as JSON numbers, and each gets a stream of its own: suffix a
  // for -5, b for 1e300.
  for (const char* wait : {"-5", "1e300"}) {
    const std::string name = stream + (wait[0] == '-' ? "a" : "b");
    const std::string body = R"({"Subject":")" + name + "#" + name + R"(.in","AckWaitMinute":)" +
                             wait + R"(,"SubjectCallBack":"comm#x"})";
    const auto reply = commtest::RawRequest(local_.Url(), "comm.pack.pull.message", body);
    ASSERT_TRUE(reply) << body;
    EXPECT_NE(reply->find(R"("ErrorNo":200)"), std::string::npos) << *reply;
  }
  AwaitStream(stream + "a");
  // The durable consumer exists once its watcher has subscribed, a moment after the stream.
  ASSERT_TRUE(proxy_->WaitForOutput("Watching Stream succ=> " + stream + "a", 10s));
  // 0.1 minutes are 6 seconds. With no consumer name in the text, the name comes from the subject:
  // the dot in "<stream>a.in" turns into a dash and "-queue" is added, giving
  // "<stream>a-in-queue".
  EXPECT_EQ(commtest::ConsumerAckWait(*remote_bus_, stream + "a", stream + "a-in-queue"),
            std::chrono::nanoseconds(6s).count())
      << "no wait at all is raised to 0.1 minutes";
  EXPECT_TRUE(proxy_->WaitForOutput("Watching Stream  " + stream + "b", 10s));
  EXPECT_FALSE(proxy_->Wait(0ms).has_value()) << "the proxy still runs";
}

TEST_F(PackProxy, PullForwardsRemoteMessagesAndAcknowledgesOnlyWhatThePullerTakes) {
  const std::string taken = UniqueName("taken"), failing = UniqueName("failing"),
                    declined = UniqueName("declined");
  const auto text = [](const std::string& s) { return s + "#" + s + ".paid"; };
  // Three outcomes side by side: taken at the first delivery, refused once with an error, refused
  // once with CanAck false. The last two must look the same to the stream.
  StartPuller({{text(taken), puller.Callback(0, false)},
               {text(failing), puller.Callback(1, true)},
               {text(declined), puller.Callback(1, false)}});
  for (const std::string& s : {taken, failing, declined}) {
    // The stream has to exist before the publish, as JetStream stores a message only where a
    // stream covers its subject. The bytes \x01\xFF are not valid UTF-8, so the body arrives
    // intact only if it is forwarded as bytes and not as text.
    AwaitStream(s);
    commtest::JsPublish(*remote_bus_, s + ".paid", s + " bytes \x01\xFF");
  }
  ASSERT_TRUE(Eventually([&] { return puller.Seen(taken + " bytes \x01\xFF") == 1; }));
  EXPECT_TRUE(Eventually([&] { return commtest::StreamInfo(*remote_bus_, taken).messages == 0; }))
      << "CanAck true acknowledges: the work queue lets the message go";
  // The refused ones stay and come back after the acknowledgement wait (0.1 minutes).
  const auto refused_at = std::chrono::steady_clock::now();
  for (const std::string& s : {failing, declined}) {
    EXPECT_TRUE(Eventually([&] { return puller.Seen(s + " bytes \x01\xFF") == 1; })) << s;
    EXPECT_EQ(commtest::StreamInfo(*remote_bus_, s).messages, 1u) << s;
  }
  for (const std::string& s : {failing, declined}) {
    // 15 seconds cover the 6-second wait and the second delivery. After that one is taken, the
    // work queue must be empty.
    EXPECT_TRUE(Eventually([&] { return puller.Seen(s + " bytes \x01\xFF") == 2; }, 15s)) << s;
    EXPECT_TRUE(Eventually([&] { return commtest::StreamInfo(*remote_bus_, s).messages == 0; })) << s;
  }
  // The bound is below 6 seconds because the acknowledgement wait runs from the delivery, and part
  // of it may have passed when refused_at was read. It still rules out an immediate redelivery.
  EXPECT_GE(std::chrono::steady_clock::now() - refused_at, 4s);
  EXPECT_EQ(puller.Seen(taken + " bytes \x01\xFF"), 1) << "an acknowledged message never returns";
  const std::string out = proxy_->Output();
  EXPECT_EQ(Occurrences(out, "proxy message coming " + taken + ".paid " + taken + " " + taken +
                                 "-paid-queue calling=> comm#" + text(taken) + " timeout minut 0.1\n"),
            1);
  // Five deliveries in total: one refused by error, one by CanAck false, and three taken, namely
  // `taken` at its first and the other two at their second.
  EXPECT_EQ(Occurrences(out, "calling back error => puller is busy false\n"), 1);
  EXPECT_EQ(Occurrences(out, "calling back error => <nil> false\n"), 1);
  EXPECT_EQ(Occurrences(out, "calling back error => <nil> true\n"), 3);

  // A second puller of the same pack and text is refused by the proxy, and changes nothing.
  StartPuller({{text(taken), puller.Callback(0, false)}});
  // StartPuller expects no error from PullPackMessage here either, so the refusal is looked for in
  // the proxy's output.
  EXPECT_TRUE(proxy_->WaitForOutput("pack message Subject " + text(taken) + " has registered", 10s));
}

TEST_F(PackProxy, RemoteServerRestartWithARegisteredPullerLosesNothing) {
  const std::string stream = UniqueName("restart");
  StartPuller({{stream + "#" + stream + ".paid", puller.Callback(0, false)}});
  AwaitStream(stream);
  // The bus is a parameter because the second batch goes out over a new connection. The batch
  // prefix keeps the ten bodies distinct, as the puller counts by body.
  const auto publish = [&](comm::NatsBus& bus, const std::string& batch) {
    for (int i = 0; i < 5; ++i) commtest::JsPublish(bus, stream + ".paid", batch + std::to_string(i));
  };
  // `n` is the total of distinct bodies since the start, 5 and then 10. Arrival alone is not
  // enough: the stream must be empty too, which shows that the messages were acknowledged.
  const auto all_taken = [&](comm::NatsBus& bus, std::size_t n) {
    return Eventually([&] {
      return puller.All().size() == n && commtest::StreamInfo(bus, stream).messages == 0;
    });
  };
  publish(*remote_bus_, "before-");
  ASSERT_TRUE(all_taken(*remote_bus_, 5));

  remote_.Stop();
  // Waits for the proxy to notice the loss before the server returns, and then for its reconnect
  // before anything is published, so the second batch really tests the renewed watch.
  ASSERT_TRUE(proxy_->WaitForOutput("Watching Stream Conn closed " + stream, 20s));
  remote_.Start();
  ASSERT_TRUE(proxy_->WaitForOutput("Got reconnected to " + remote_.Url(), 20s));
  // A fresh connection, so publishing does not depend on how soon the fixture's own remote bus has
  // reconnected.
  auto publisher = commtest::ConnectBus(remote_.Url());
  publish(*publisher, "after-");
  ASSERT_TRUE(all_taken(*publisher, 10)) << "the messages after the restart reach the puller";
  std::this_thread::sleep_for(8s);  // past the acknowledgement wait: anything unacknowledged returns
  for (const auto& [body, seen] : puller.All()) EXPECT_EQ(seen, 1) << body;
  EXPECT_EQ(puller.All().size(), 10u);
  EXPECT_EQ(commtest::StreamInfo(*publisher, stream).messages, 0u);
}

TEST_F(PackProxy, LocalServerRestartKeepsRequestsAndPullsWorking) {
  // The lambda is called on the spot to build the replyer list as an argument, so the service is
  // complete when its loop starts.
  commtest::RunningBus service(commtest::ConnectBus(remote_.Url(), {}, [] {
    auto r = std::make_shared<comm::NatsMsgReplyer>();
    r->Subject = "svc.ping";
    r->Entity = comm::EntityOf<int>();
    r->Cb2 = [](comm::Msg&, comm::JsonTarget& v) {
      return std::pair<comm::AnyValue, comm::Error>{comm::ValueOf<int>(v) + 1, {}};
    };
    return comm::Replyers{r};
  }()));
  const std::string stream = UniqueName("local");
  StartPuller({{stream + "#" + stream + ".paid", puller.Callback(0, false)}});
  AwaitStream(stream);
  int out = 0;
  ASSERT_TRUE(Eventually([&] { return !comm::RequestPackApi(*caller_, "svc.ping", 1, &out); }));

  local_.Stop();
  local_.Start();
  // Asks with 41 because `out` still holds 2 from the call before the restart; 42 can only come
  // from a new answer.
  EXPECT_TRUE(Eventually([&] { return !comm::RequestPackApi(*caller_, "svc.ping", 41, &out); }));
  EXPECT_EQ(out, 42);
  EXPECT_TRUE(Eventually([&] {
    return !comm::PushPackMessage(*caller_, stream + "#" + stream + ".paid", std::string("pushed"));
  }));
  // The pushed string is encoded as JSON, so the body includes its quotes, unlike the raw bodies
  // that JsPublish puts into a stream.
  EXPECT_TRUE(Eventually([&] { return puller.Seen(R"("pushed")") == 1; }))
      << "pushed through the proxy, forwarded back to the puller on the restarted local bus";
}

}  // namespace
