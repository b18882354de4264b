// Pack messages on the caller's side: the bodies sent to a pack's proxy and what becomes of
// its answers, on a nats-server of the test's own (the proxy subjects are fixed names); the
// proxy here is a subscription of the test that records what comes and answers as told. The
// real proxy between two servers is pack_proxy_test.cpp.
#include <gtest/gtest.h>

#include <mutex>

#include "bus_fixture.h"
#include "comm/base64.h"
#include "comm/byte_string.h"
#include "comm/const_pay.h"
#include "comm/nats_errors.h"
#include "comm/pack.h"
#include "comm/pack_proxy.h"

namespace {

using namespace std::chrono_literals;
using commtest::Quote;
using commtest::StdoutCapture;

// The six values are compile-time constants: nothing at all runs before they hold.
static_assert(comm::CommPayVexanSuccMsgSubject == "vexan-pay-succ#vexan.paysucc#vexan-paysucc-queue");
static_assert(comm::CommPayVexanFailMsgSubject == "vexan-pay-fail#vexan.payfail#vexan-payfail-queue");
static_assert(comm::CommPayDorimSuccMsgSubject == "dorim-pay-succ#dorim.paysucc#dorim-paysucc-queue");
static_assert(comm::CommPayDorimFailMsgSubject == "dorim-pay-fail#dorim.payfail#dorim-payfail-queue");
static_assert(comm::CommPayBreltSuccMsgSubject == "brelt-pay-succ#brelt.paysucc#brelt-paysucc-queue");
static_assert(comm::CommPayBreltFailMsgSubject == "brelt-pay-fail#brelt.payfail#brelt-payfail-queue");

// A global of another translation unit's kind, initialised from a payment value before main.
const std::string kReadBeforeMain(comm::CommPayDorimFailMsgSubject);

TEST(PaySubjects, AreStreamTopicAndTheDerivedConsumer) {
  EXPECT_EQ(kReadBeforeMain, "dorim-pay-fail#dorim.payfail#dorim-payfail-queue");
  EXPECT_EQ(comm::NewAppPaySuccSubject("shop"), "shop-pay-succ#shop.paysucc#shop-paysucc-queue");
  EXPECT_EQ(comm::NewAppPayFailSubject("shop"), "shop-pay-fail#shop.payfail#shop-payfail-queue");
  for (std::string_view text : {comm::CommPayVexanSuccMsgSubject, comm::CommPayVexanFailMsgSubject,
                                comm::CommPayBreltSuccMsgSubject}) {
    auto [names, err] = comm::ParseStreamAndTopic(text);
    ASSERT_FALSE(err) << text;
    EXPECT_EQ(names.Queue, comm::QueueNameOf(names.Topic)) << text;
  }
  auto [vexan, err] = comm::ParseStreamAndTopic(comm::CommPayVexanSuccMsgSubject);
  EXPECT_EQ(vexan.Stream, "vexan-pay-succ");
  EXPECT_EQ(vexan.Topic, "vexan.paysucc");
}

TEST(Base64, StandardPaddedAndUrlUnpaddedFormsEachWithOneTextPerByteString) {
  struct Case {
    std::string bytes;
    const char* standard;
    const char* url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {std::string("\xFB\xFF\x00", 3), "+/8A", "-_8A"},
      {std::string("\xFB\xEF", 2), "++8=", "--8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(comm::EncodeBase64(c.bytes), c.standard);
    EXPECT_EQ(comm::EncodeBase64Url(c.bytes), c.url);
    EXPECT_EQ(comm::DecodeBase64(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(comm::DecodeBase64Url(c.url), c.bytes) << c.url;
  }
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Z===", "-_8A", "Zm9v\n", "=Zm9", "Zm9vZ"}) {
    EXPECT_EQ(comm::DecodeBase64(bad), std::nullopt) << bad;
  }
  for (const char* bad : {"Zg==", "Zh", "+/8A", "Zm9vZ", "Zm 9"}) {
    EXPECT_EQ(comm::DecodeBase64Url(bad), std::nullopt) << bad;
  }
}

TEST(ByteString, IsAStandardBase64JsonString) {
  const std::string bytes = R"({"Sku":"a"})" + std::string("\x00\xFF", 2);
  const std::string json = comm::EncodeJson(comm::ByteString{bytes}).first;
  EXPECT_EQ(json, R"("eyJTa3UiOiJhIn0A/w==")");
  comm::ByteString back{"kept"};
  EXPECT_FALSE(comm::DecodeJson(json, back));
  EXPECT_EQ(back.bytes, bytes);
  EXPECT_FALSE(comm::DecodeJson("null", back));
  EXPECT_EQ(back.bytes, "");
  for (const char* bad : {R"("Zg")", R"("-_8A")", "12", "[]"}) {
    comm::ByteString b;
    EXPECT_TRUE(comm::DecodeJson(bad, b)) << bad;
  }
}

TEST(PubOpts, TravelAsOneKeyObjectsAndBecomeTheClientsOptions) {
  const std::vector<comm::PubOpt> opts = {
      comm::MsgId("m-1"), comm::ExpectStream("orders"), comm::ExpectLastMsgId("m-0"),
      comm::ExpectLastSequence(41), comm::ExpectLastSequencePerSubject(3),
      comm::AckWait(1500us), comm::MsgId("m-2")};
  const std::string wire = comm::EncodeJson(opts).first;
  EXPECT_EQ(wire,
            R"([{"MsgId":"m-1"},{"ExpectStream":"orders"},{"ExpectLastMsgId":"m-0"},)"
            R"({"ExpectLastSequence":41},{"ExpectLastSequencePerSubject":3},)"
            R"({"AckWait":1500000},{"MsgId":"m-2"}])");
  std::vector<comm::PubOpt> back;
  ASSERT_FALSE(comm::DecodeJson(wire, back));
  EXPECT_EQ(back, opts);

  auto [js, err] = comm::ToJsPubOptions(back);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_STREQ(js.MsgId, "m-2") << "a later option replaces an earlier one";
  EXPECT_STREQ(js.ExpectStream, "orders");
  EXPECT_STREQ(js.ExpectLastMsgId, "m-0");
  EXPECT_EQ(js.ExpectLastSeq, 41u);
  EXPECT_EQ(js.ExpectLastSubjectSeq, 3u);
  EXPECT_FALSE(js.ExpectNoMessage);
  EXPECT_EQ(js.MaxWait, 2) << "the client waits whole milliseconds, rounded up";

  EXPECT_TRUE(comm::ToJsPubOptions({comm::ExpectLastSequencePerSubject(0)}).first.ExpectNoMessage);
  EXPECT_EQ(comm::ToJsPubOptions({comm::ExpectLastSequence(0)}).second.Text(),
            "ExpectLastSequence 0 (an empty stream) is not supported");

  for (const char* bad : {R"([{"MsgID":"x"}])", R"([{"MsgId":"x","ExpectStream":"s"}])",
                          R"([{"MsgId":7}])", R"([{"ExpectLastSequence":-1}])",
                          R"([{"ExpectLastSequence":1.5}])", R"([{}])", R"(["MsgId"])"}) {
    std::vector<comm::PubOpt> v;
    EXPECT_TRUE(comm::DecodeJson(bad, v)) << bad << " must not decode into fewer expectations";
  }
}

TEST(PackRecords, KeysInTheirOrderAndAbsentKeysKeepZeroValues) {
  EXPECT_EQ(comm::EncodeJson(comm::ReqStreamApi{"s#t", boost::json::value_from(Quote{"a", 2}), {}})
                .first,
            R"({"Subject":"s#t","Payload":{"Sku":"a","Qty":2},"PubOpts":[]})");
  EXPECT_EQ(comm::EncodeJson(comm::ReqPackApi{nullptr, "svc.x", 5s}).first,
            R"({"Payload":null,"Subject":"svc.x","Timeout":5000000000})");
  EXPECT_EQ(comm::EncodeJson(comm::ReqPullPackMessageApi{"s#t", "", 0.1, "p#s#t"}).first,
            R"({"Subject":"s#t","Pack":"","AckWaitMinute":0.1,"SubjectCallBack":"p#s#t"})");
  EXPECT_EQ(comm::EncodeJson(comm::RespPackMessage{true}).first, R"({"CanAck":true})");

  comm::RespPackMessage verdict{true};
  EXPECT_FALSE(comm::DecodeJson("null", verdict)) << "a puller that gave no verdict";
  EXPECT_FALSE(verdict.CanAck);
  comm::ReqPackApi api;
  EXPECT_FALSE(comm::DecodeJson(R"({"Subject":"svc.x"})", api));
  EXPECT_TRUE(api.Payload.is_null());
  EXPECT_EQ(api.Timeout, 0ns);
  EXPECT_TRUE(comm::DecodeJson(R"({"Subject":"svc.x","Timeout":"5s"})", api));
}

// A proxy subject served, on a connection of its own, by a subscription that records each
// request body and answers with `answer`; an empty answer sends none.
class StandInProxy {
 public:
  StandInProxy(const std::string& url, const std::string& subject, std::string answer)
      : answer_(std::move(answer)) {
    natsConnection* raw = nullptr;
    EXPECT_EQ(natsConnection_ConnectTo(&raw, url.c_str()), NATS_OK);
    nc_.reset(raw);
    auto [sub, err] = comm::Subscription::Create(nc_.get(), subject, "", [this](comm::Msg& m) {
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mu_);
        bodies_.emplace_back(m.Data());
        answer = answer_;
      }
      if (!answer.empty()) m.Respond(answer);
    });
    EXPECT_FALSE(err) << err.Text();
    sub_ = std::move(sub);
    natsConnection_Flush(nc_.get());
  }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> lock(mu_);
    return bodies_;
  }

 private:
  std::mutex mu_;
  std::string answer_;
  std::vector<std::string> bodies_;
  comm::NatsConnectionPtr nc_;  // declared before the subscription, which goes first
  comm::Subscription sub_;
};

constexpr char kOk[] = R"({"ErrorNo":200,"ErrorDesc":"","Result":""})";

class PackCaller : public ::testing::Test {
 protected:
  commtest::OwnNatsServer nats_;
  std::shared_ptr<comm::NatsBus> bus_ = commtest::ConnectBus(nats_.Url());
};

TEST_F(PackCaller, PushGoesToThePacksMessageSubjectWithStreamAndTopicOnly) {
  StandInProxy comm_proxy(nats_.Url(), "comm.pack.public.message", kOk);
  StandInProxy shop_proxy(nats_.Url(), "shop.pack.public.message", kOk);
  const comm::RequestOptions shop{0s, {comm::MsgId("m-1")}, "shop"};
  StdoutCapture out;
  EXPECT_FALSE(comm::PushPackMessage(*bus_, "orders#order.created#workers", Quote{"a", 2}));
  EXPECT_FALSE(comm::PushPackMessage(*bus_, "orders#order.created", 7, &shop));
  EXPECT_EQ(comm::PushPackMessage(*bus_, "orders#", 1).Text(),
            "streamAndTopic should like stream#topic");
  EXPECT_EQ(comm_proxy.Bodies(),
            std::vector<std::string>{
                R"({"Subject":"orders#order.created","Payload":{"Sku":"a","Qty":2},"PubOpts":[]})"});
  EXPECT_EQ(shop_proxy.Bodies(),
            std::vector<std::string>{
                R"({"Subject":"orders#order.created","Payload":7,"PubOpts":[{"MsgId":"m-1"}]})"});
  EXPECT_EQ(out.Count("-----------------------pushPackMessage-------------------------------------\n"
                      "pack: comm\nstreamAndTopic: orders#order.created#workers\n"
                      "streamName: orders\ntopic: order.created\n"),
            1);
  EXPECT_EQ(out.Count("pack: shop\nstreamAndTopic: orders#order.created\n"), 1);
}

TEST_F(PackCaller, ProxyRefusalsAndSilenceBecomeTheCallersErrors) {
  StandInProxy refusing(nats_.Url(), "no.pack.public.message",
                        R"({"ErrorNo":400,"ErrorDesc":"stream is full","Result":""})");
  StandInProxy refusing_api(nats_.Url(), "no.pack.public.api",
                            R"({"ErrorNo":404,"ErrorDesc":"no such service","Result":""})");
  StandInProxy silent(nats_.Url(), "mute.pack.public.message", "");
  const comm::RequestOptions no{0s, {}, "no"};
  const comm::RequestOptions absent{0s, {}, "absent"};
  const comm::RequestOptions mute{-1s, {}, "mute"};
  StdoutCapture out;
  EXPECT_EQ(comm::PushPackMessage(*bus_, "s#t", 1, &no).Text(), "stream is full");
  EXPECT_EQ(comm::RequestPackApi(*bus_, "svc.x", 1, static_cast<int*>(nullptr), &no).Text(),
            "no such service");
  EXPECT_TRUE(comm::PushPackMessage(*bus_, "s#t", 1, &absent).Is(comm::ErrNoResponders()));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(comm::PushPackMessage(*bus_, "s#t", 1, &mute).Is(comm::ErrNatsTimeout()));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 4900ms) << "a time-out of 0 or below keeps 5 seconds (the client counts coarsely)";
  EXPECT_LT(waited, 8s);
  EXPECT_EQ(out.Count("pushPackMessage"), 0) << "only a push the proxy took is reported";
}

TEST_F(PackCaller, RequestCarriesPayloadSubjectAndTimeOutAndDecodesTheResult) {
  StandInProxy comm_proxy(nats_.Url(), "comm.pack.public.api",
                          R"({"ErrorNo":200,"ErrorDesc":"","Result":"{\"Sku\":\"b\",\"Qty\":3}"})");
  StandInProxy shop_proxy(nats_.Url(), "shop.pack.public.api", kOk);
  Quote quote;
  EXPECT_FALSE(comm::RequestPackApi(*bus_, "svc.quote", Quote{"a", 1}, &quote));
  EXPECT_EQ(quote.Sku, "b");
  EXPECT_EQ(quote.Qty, 3);
  const comm::RequestOptions zero{0s, {comm::MsgId("not carried")}, ""};
  EXPECT_FALSE(comm::RequestPackApi(*bus_, "svc.none", comm::kNothing, static_cast<int*>(nullptr),
                                    &zero));
  const comm::RequestOptions shop{2s, {}, "shop"};
  EXPECT_FALSE(comm::RequestPackApi(*bus_, "svc.x", "text", static_cast<int*>(nullptr), &shop));
  int number = 0;
  EXPECT_TRUE(comm::RequestPackApi(*bus_, "svc.x", 1, &number, &shop))
      << "an empty Result does not decode into a target";
  EXPECT_EQ(comm_proxy.Bodies(),
            (std::vector<std::string>{
                R"({"Payload":{"Sku":"a","Qty":1},"Subject":"svc.quote","Timeout":5000000000})",
                R"({"Payload":null,"Subject":"svc.none","Timeout":5000000000})"}));
  EXPECT_EQ(shop_proxy.Bodies()[0], R"({"Payload":"text","Subject":"svc.x","Timeout":2000000000})");
}

TEST_F(PackCaller, PullRegistersTheCallbackResponderAndAsksTheProxy) {
  StandInProxy p_proxy(nats_.Url(), "p.pack.pull.message", kOk);
  StandInProxy q_proxy(nats_.Url(), "q.pack.pull.message", kOk);
  std::mutex mu;
  std::vector<std::string> got;
  const auto keep = [&](const std::string& body) {
    std::lock_guard<std::mutex> lock(mu);
    got.push_back(body);
    if (body == "fail") return std::pair<std::optional<comm::RespPackMessage>, comm::Error>{
        std::nullopt, comm::Error("puller is busy")};
    if (body == "none") return std::pair<std::optional<comm::RespPackMessage>, comm::Error>{};
    return std::pair<std::optional<comm::RespPackMessage>, comm::Error>{comm::RespPackMessage{true},
                                                                        {}};
  };
  StdoutCapture out;
  EXPECT_EQ(comm::PullPackMessage(*bus_, "", "s#t", 1, keep).Text(), "pack 不能为空");
  EXPECT_EQ(comm::PullPackMessage(*bus_, "p", "s#", 1, keep).Text(),
            "streamAndTopic should like stream#topic");
  EXPECT_FALSE(comm::PullPackMessage(*bus_, "p", "s#t", 0, keep));
  EXPECT_EQ(comm::PullPackMessage(*bus_, "p", "s#t", 2, keep).Text(),
            "pack message Subject s#t has registered");
  EXPECT_FALSE(comm::PullPackMessage(*bus_, "q", "s#t", 2.5, keep)) << "another pack";
  EXPECT_EQ(p_proxy.Bodies(),
            std::vector<std::string>{
                R"({"Subject":"s#t","Pack":"","AckWaitMinute":0.1,"SubjectCallBack":"p#s#t"})"});
  EXPECT_EQ(q_proxy.Bodies(),
            std::vector<std::string>{
                R"({"Subject":"s#t","Pack":"","AckWaitMinute":2.5,"SubjectCallBack":"q#s#t"})"});
  EXPECT_EQ(out.Count("-----------------------pullPackMessage-------------------------------------\n"
                      "pack: p\nstreamAndTopic: s#t\nstreamName: s\ntopic: t\n"),
            1);

  // The responders join when the loop starts; a forwarded message is a Base64 JSON string.
  commtest::RunningBus running(std::move(bus_));
  struct Case {
    const char* subject;
    std::string body;
    const char* answer;
  };
  const Case cases[] = {
      {"p#s#t", comm::EncodeJson(comm::ByteString{"ok"}).first,
       R"({"ErrorNo":200,"ErrorDesc":"","Result":"{\"CanAck\":true}"})"},
      {"q#s#t", comm::EncodeJson(comm::ByteString{"fail"}).first,
       R"({"ErrorNo":400,"ErrorDesc":"puller is busy","Result":""})"},
      {"p#s#t", comm::EncodeJson(comm::ByteString{"none"}).first,
       R"({"ErrorNo":200,"ErrorDesc":"","Result":"null"})"},
      {"p#s#t", R"("not base64!")", "+TERM"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> reply;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!reply && std::chrono::steady_clock::now() < deadline) {
      reply = commtest::RawRequest(nats_.Url(), c.subject, c.body, 500ms);
    }
    EXPECT_EQ(reply.value_or("(no answer)"), c.answer) << c.body;
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(got, (std::vector<std::string>{"ok", "fail", "none"}));
}

TEST_F(PackCaller, RemoteWatcherNeedsTheRemoteLoopRunningAndRefusesADuplicate) {
  const comm::ReqPullPackMessageApi req{"s#t", "", 0.1, "p#s#t"};
  EXPECT_EQ(comm::CreateRemotePackMessageWatcher(*bus_, req, *bus_).Text(),
            "remote bus is not running");
  commtest::OwnNatsServer other;
  commtest::RunningBus running(commtest::ConnectBus(other.Url()));
  comm::NatsBus* remote = &running.bus();
  StdoutCapture out;
  EXPECT_EQ(comm::CreateRemotePackMessageWatcher(*remote, {"s#", "", 1, "p#s#"}, *bus_).Text(),
            "streamAndTopic should like stream#topic");
  EXPECT_FALSE(comm::CreateRemotePackMessageWatcher(*remote, req, *bus_));
  EXPECT_TRUE(out.WaitFor("Watching Stream succ=> s t t-queue\n")) << "started at once";
  EXPECT_EQ(commtest::ConsumerAckWait(*remote, "s", "t-queue"),
            std::chrono::nanoseconds(6s).count());
  EXPECT_EQ(comm::CreateRemotePackMessageWatcher(*remote, req, *bus_).Text(),
            "pack message Subject s#t has registered");
  EXPECT_EQ(comm::CreateRemotePackMessageWatcher(*remote, {"s#t#t-queue", "", 1, "x"}, *bus_).Text(),
            "pack message Subject s#t#t-queue has registered")
      << "the derived consumer name is the same consumer";
  // Another consumer name is another registration; a work-queue stream, though, takes one
  // consumer per subject, so the server refuses its start.
  EXPECT_FALSE(comm::CreateRemotePackMessageWatcher(*remote, {"s#t#other", "", 1, "x"}, *bus_));
  EXPECT_TRUE(out.WaitFor("WatchStream QueueSubscribeSync err  s t nats: filtered consumer not "
                          "unique on workqueue stream\n"));
}

}  // namespace
