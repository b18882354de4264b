// The bus against the test bed's nats-server: connecting, responders and requests.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "bus_fixture.h"
#include "comm/nats_errors.h"

namespace {

using namespace std::chrono_literals;
using commtest::RawRequest;
using commtest::Quote;
using commtest::StdoutCapture;
using commtest::UniqueName;

TEST(Bus, FirstConnectionFailureIsPrintedAndReturnedWithoutThePassword) {
  const std::string url = "nats://shop:s3cret@127.0.0.1:" + std::to_string(testbed::FreePort());
  StdoutCapture out;
  auto [bus, err] = comm::NewNatsBus(url, 5, 1, {});
  EXPECT_EQ(bus, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "nats: No server available for connection");
  const std::string shown = "nats://shop:xxxxx@127.0.0.1:" + url.substr(url.rfind(':') + 1);
  EXPECT_EQ(out.Text(), "conning to nats ====>  " + shown + "\nconn to nats failed ====>  " +
                            shown + " nats: No server available for connection\n");
}

TEST(Bus, EmptyAddressMeansTheLocalDefault) {
  StdoutCapture out;
  comm::NewNatsBus("", 0, 1, {});  // whether something listens there does not matter
  EXPECT_EQ(out.Text().rfind("conning to nats ====>  nats://127.0.0.1:4222\n", 0), 0u)
      << out.Text();
}

TEST(Bus, AnyReconnectDelayConnects) {
  // A negative delay means none; the extremes must neither be refused nor overflow.
  for (const std::int64_t delay : {std::int64_t{-1}, INT64_MIN, std::int64_t{0}, INT64_MAX}) {
    StdoutCapture out;
    auto [bus, err] = comm::NewNatsBus(testbed::NatsUrl(), 5, delay, {});
    EXPECT_FALSE(err) << delay << ": " << err.Text();
    EXPECT_NE(bus, nullptr) << delay;
  }
}

TEST(Bus, ConnectedLineCarriesTheTimeAndAddress) {
  StdoutCapture out;
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  const std::string text = out.Text();
  const std::string tail = " nats bus Connected: " + testbed::NatsUrl() + "\n";
  const auto line = text.find('\n') + 1;  // after the "conning to" line
  // "2006-01-02 15:04:05" then the rest.
  ASSERT_EQ(text.size() - line, 19 + tail.size()) << text;
  EXPECT_EQ(text.substr(line + 19), tail);
  EXPECT_EQ(text[line + 4], '-');
  EXPECT_EQ(text[line + 10], ' ');
  EXPECT_EQ(text[line + 13], ':');
}

std::shared_ptr<comm::NatsMsgReplyer> Replyer(const std::string& subject,
                                              comm::CreateEnity entity, comm::ReplyerHandle cb,
                                              comm::ReplyerHandle2 cb2) {
  auto r = std::make_shared<comm::NatsMsgReplyer>();
  r->Subject = subject;
  r->Entity = std::move(entity);
  r->Cb = std::move(cb);
  r->Cb2 = std::move(cb2);
  return r;
}

TEST(Bus, RespondersAnswerBareOrEnvelopedOrTerminate) {
  using Reply2 = std::pair<comm::AnyValue, comm::Error>;
  const auto quote = comm::EntityOf<Quote>();
  struct Case {
    const char* what;
    std::shared_ptr<comm::NatsMsgReplyer> replyer;
    const char* body;
    std::optional<std::string> want;  // none: the requester times out
    const char* printed;              // a line the responder prints, or ""
  };
  const Case cases[] = {
      {"Cb that gives nothing sends no reply",
       Replyer(UniqueName("none"), quote, [](comm::Msg&, comm::JsonTarget&) { return comm::AnyValue(); },
               nullptr),
       R"({"Sku":"a","Qty":1})", std::nullopt, ""},
      {"Cb answers bare JSON and wins over Cb2",
       Replyer(UniqueName("bare"), quote,
               [](comm::Msg&, comm::JsonTarget& v) -> comm::AnyValue {
                 Quote q = comm::ValueOf<Quote>(v);
                 q.Qty *= 2;
                 return q;
               },
               [](comm::Msg&, comm::JsonTarget&) { return Reply2{"enveloped", comm::Error()}; }),
       R"({"Sku":"a","Qty":2})", std::string(R"({"Sku":"a","Qty":4})"), ""},
      {"Cb2 result is JSON text inside the envelope",
       Replyer(UniqueName("ok"), quote, nullptr,
               [](comm::Msg&, comm::JsonTarget& v) {
                 return Reply2{comm::ValueOf<Quote>(v), comm::Error()};
               }),
       R"({"Sku":"<b>","Qty":3})",
       std::string(R"({"ErrorNo":200,"ErrorDesc":"","Result":"{\"Sku\":\"\\u003cb\\u003e\",\"Qty\":3}"})"),
       ""},
      {"Cb2 error answers 400 with its text and no result",
       Replyer(UniqueName("fail"), quote, nullptr,
               [](comm::Msg&, comm::JsonTarget&) {
                 return Reply2{comm::AnyValue(), comm::Error("out of stock")};
               }),
       R"({"Sku":"a","Qty":1})",
       std::string(R"({"ErrorNo":400,"ErrorDesc":"out of stock","Result":""})"), "error reply for"},
      {"without Entity every request is terminated",
       Replyer(UniqueName("noentity"), nullptr, nullptr,
               [](comm::Msg&, comm::JsonTarget&) { return Reply2{1, comm::Error()}; }),
       R"({"Sku":"a","Qty":1})", std::string("+TERM"),
       "rplyer work msg err json: no value to decode into"},
      {"a body that does not decode is terminated",
       Replyer(UniqueName("badbody"), quote, nullptr,
               [](comm::Msg&, comm::JsonTarget&) { return Reply2{1, comm::Error()}; }),
       "not json", std::string("+TERM"), "rplyer work msg err json: syntax error"},
      {"a throwing handler is caught and sends nothing",
       Replyer(UniqueName("throws"), quote,
               [](comm::Msg&, comm::JsonTarget&) -> comm::AnyValue {
                 throw std::runtime_error("handler broke");
               },
               nullptr),
       R"({"Sku":"a","Qty":1})", std::nullopt, "catch error  handler broke"},
      {"a reply that cannot be encoded goes out empty",
       Replyer(UniqueName("nan"), quote,
               [](comm::Msg&, comm::JsonTarget&) -> comm::AnyValue { return std::nan(""); },
               nullptr),
       R"({"Sku":"a","Qty":1})", std::string(""), "error reply for"},
  };
  comm::Replyers replyers;
  for (const Case& c : cases) replyers.push_back(c.replyer);
  StdoutCapture out;
  commtest::RunningBus running(commtest::ConnectBus(testbed::NatsUrl(), {}, replyers));
  // The loop subscribes the responders in list order on its own thread: once the last one
  // answers, all of them do.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!RawRequest(testbed::NatsUrl(), replyers.back()->Subject, "{}", 500ms)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the responders were not subscribed";
  }
  for (const Case& c : cases) {
    const std::optional<std::string> reply =
        RawRequest(testbed::NatsUrl(), c.replyer->Subject, c.body, c.want ? 3000ms : 700ms);
    EXPECT_EQ(reply, c.want) << c.what;
    EXPECT_TRUE(out.WaitFor("replay for  " + c.replyer->Subject + "\n")) << c.what;
    if (*c.printed != '\0') {
      EXPECT_TRUE(out.WaitFor(c.printed)) << c.what;
    }
  }
  EXPECT_TRUE(out.WaitFor("error reply for " + cases[3].replyer->Subject + " <nil>\n"));
}

TEST(Bus, RequestsUnpackTheEnvelopeOrTheBareReply) {
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  struct Case {
    const char* what;
    const char* reply;  // what the responder sends
    bool envelope;      // RequestApi, else Request
    std::optional<std::string> error;  // none: success
    bool exact;         // the error's whole text, else its beginning
  };
  const Case cases[] = {
      {"envelope with a result",
       R"({"ErrorNo":200,"ErrorDesc":"","Result":"{\"Sku\":\"a\",\"Qty\":5}"})", true,
       std::nullopt, false},
      {"refusal gives exactly its description",
       R"({"ErrorNo":404,"ErrorDesc":"no such sku","Result":""})", true, "no such sku", true},
      {"refusal without a description", R"({"ErrorNo":500})", true, "", true},
      {"a result that is bare text", R"({"ErrorNo":200,"ErrorDesc":"","Result":"plain"})", true,
       "json: syntax error at offset 0", false},
      {"a terminated request", "+TERM", true, "json: syntax error at offset 0", false},
      {"bare JSON", R"({"Sku":"a","Qty":5})", false, std::nullopt, false},
      {"bare JSON of another shape", "[1,2]", false, "json: cannot convert value", false},
  };
  for (const Case& c : cases) {
    const std::string subject = UniqueName("answer");
    const std::string body = c.reply;
    auto [sub, err] = bus->Subscribe(subject, [body](comm::Msg& m) { m.Respond(body); });
    ASSERT_FALSE(err) << err.Text();
    Quote out;
    const comm::Error got = c.envelope ? bus->RequestApi(subject, Quote{"a", 1}, 3s, &out)
                                       : bus->Request(subject, Quote{"a", 1}, 3s, out);
    if (!c.error) {
      EXPECT_FALSE(got) << c.what << ": " << got.Text();
      EXPECT_EQ(out.Sku, "a") << c.what;
      EXPECT_EQ(out.Qty, 5) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(c.exact ? got.Text() : got.Text().substr(0, c.error->size()), *c.error) << c.what;
  }
}

TEST(Bus, RequestsReportTheClientsErrors) {
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  const std::string silent = UniqueName("silent");
  auto [sub, err] = bus->Subscribe(silent, [](comm::Msg&) {});
  ASSERT_FALSE(err);
  EXPECT_TRUE(bus->RequestApi(UniqueName("nobody"), comm::kNothing, 2s).Is(comm::ErrNoResponders()));
  EXPECT_TRUE(bus->RequestApi(silent, comm::kNothing, 300ms).Is(comm::ErrNatsTimeout()));
  bus->Quit();
  EXPECT_TRUE(bus->RequestApi(silent, comm::kNothing, 1s).Is(comm::ErrConnectionClosed()));
}

TEST(Bus, PublishObjSendsJsonAndAnEmptyBodyWhenThereIsNone) {
  auto bus = commtest::ConnectBus(testbed::NatsUrl());
  ASSERT_TRUE(bus);
  const std::string subject = UniqueName("published");
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> bodies;
  auto [sub, err] = bus->Subscribe(subject, [&](comm::Msg& m) {
    std::lock_guard<std::mutex> lock(mu);
    bodies.emplace_back(m.Data());
    cv.notify_all();
  });
  ASSERT_FALSE(err);
  EXPECT_FALSE(bus->PublishObj(subject, Quote{"a", 1}));
  EXPECT_FALSE(bus->PublishObj(subject, std::nan("")));
  std::unique_lock<std::mutex> lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return bodies.size() == 2; }));
  EXPECT_EQ(bodies[0], R"({"Sku":"a","Qty":1})");
  EXPECT_EQ(bodies[1], "");
}

}  // namespace
