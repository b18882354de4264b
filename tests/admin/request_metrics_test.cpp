// The answers of an engine counted by route and code, and timed, as /metrics shows them.
#include "admin/request_metrics.h"

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <thread>
#include <vector>

#include "admin/metrics_text.h"
#include "api/engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

api::Request Req(api::http::verb method, std::string target) {
  api::Request request(method, target, 11);
  request.prepare_payload();
  return request;
}

class RequestMetricsTest : public ::testing::Test {
 protected:
  // The order matters: the metrics are built from the engine's finished route list, and only then
  // is the engine told to report to them. The position in that list is also the number by which
  // Count names a route, 0 being GET /zarn/a.
  RequestMetricsTest() {
    engine.Handle("GET", "/zarn/a", {[](api::Context& c) { c.Data(200, "text/plain", "a"); }});
    engine.Handle("POST", "/zarn/a", {[](api::Context& c) { c.Data(200, "text/plain", "a"); }});
    // Answers with the status its path names, as handlers with other answers do.
    engine.Handle("GET", "/zarn/status/:code", {[](api::Context& c) {
                    c.Data(static_cast<unsigned>(std::stoul(c.Param("code"))), "text/plain", "");
                  }});
    metrics = std::make_unique<admin::RequestMetrics>(engine.RoutesInOrder());
    engine.CountAnswers(metrics.get());
  }

  // `ago` moves the moment the request was read into the past, so a test gets a long latency
  // without sleeping.
  void Serve(api::http::verb method, std::string target, Clock::duration ago = {}) {
    engine.Serve(Req(method, std::move(target)), "127.0.0.1", Clock::now() - ago);
  }

  // Goes through the real text serializer, so the tests compare series as a scraper would see
  // them.
  std::map<std::string, double> Scrape() const {
    return admintest::Samples(prometheus::TextSerializer().Serialize(metrics->Collect()));
  }

  // The labels must stand in the serializer's order, code before route, because the samples are
  // looked up by their literal text.
  static std::string Requests(const std::string& code, const std::string& route) {
    return "zarn_http_requests_total{code=\"" + code + "\",route=\"" + route + "\"}";
  }

  api::Engine engine;
  std::unique_ptr<admin::RequestMetrics> metrics;
};

TEST_F(RequestMetricsTest, AnswersCountedByRouteAsRegisteredAndCode) {
  using api::http::verb;
  struct Case {
    verb method;
    std::string target;
  };
  // Nine requests: three reach /zarn/a by its two methods, three reach the status route, and three
  // match nothing (/zarn/nope, /zarn/a/ and the DELETE). The query in "/zarn/a?x=1" must not make
  // a series of its own.
  const std::vector<Case> requests = {
      {verb::get, "/zarn/a"},          {verb::get, "/zarn/a?x=1"},    {verb::post, "/zarn/a"},
      {verb::get, "/zarn/status/404"}, {verb::get, "/zarn/status/7"}, {verb::get, "/zarn/nope"},
      {verb::get, "/zarn/a/"},         {verb::delete_, "/zarn/a"},    {verb::get, "/zarn/status/1"},
  };
  for (const Case& c : requests) Serve(c.method, c.target);
  // Reported straight to the metrics, since a refused request does not pass through Serve.
  metrics->Refused(413);

  const auto samples = Scrape();
  const std::map<std::string, double> expected = {
      // The route's pattern, not the path asked for: one series whatever the identifiers.
      {Requests("200", "GET /zarn/a"), 2},
      {Requests("200", "POST /zarn/a"), 1},
      {Requests("404", "GET /zarn/status/:code"), 1},
      // A status no HTTP answer has.
      {Requests("other", "GET /zarn/status/:code"), 2},
      // No route: the engine's 404 (an unknown path, a known one with another method), the
      // trailing-slash redirect, and a request the connection refused.
      {Requests("404", "unmatched"), 2},
      {Requests("301", "unmatched"), 1},
      {Requests("413", "unmatched"), 1},
  };
  // Comparing the whole filtered map, rather than looking up single series, also fails on a series
  // that should not exist.
  std::map<std::string, double> counted;
  for (const auto& [series, value] : samples) {
    if (series.rfind("zarn_http_requests_total", 0) == 0) counted[series] = value;
  }
  EXPECT_EQ(counted, expected);
  // Timed: every answer the engine made, not the refusal.
  EXPECT_EQ(samples.at("zarn_http_request_duration_seconds_count{route=\"unmatched\"}"), 3);
}

// Buckets are cumulative: 3 ms is first counted at 0.005 and 40 ms at 0.05, and both stay counted
// in the larger ones. The 45 s request shows up only in +Inf, which is why the bucket for 30 still
// reads 2.
TEST_F(RequestMetricsTest, LatencyFromTheRequestReadToTheAnswerInCumulativeBuckets) {
  Serve(api::http::verb::get, "/zarn/a", std::chrono::milliseconds(3));
  Serve(api::http::verb::get, "/zarn/a", std::chrono::milliseconds(40));
  Serve(api::http::verb::get, "/zarn/a", std::chrono::seconds(45));  // past every bound

  const auto samples = Scrape();
  const auto bucket = [&](const std::string& le) {
    return samples.at("zarn_http_request_duration_seconds_bucket{route=\"GET /zarn/a\",le=\"" +
                      le + "\"}");
  };
  EXPECT_EQ(bucket("0.0025"), 0);
  EXPECT_EQ(bucket("0.005"), 1);
  EXPECT_EQ(bucket("0.025"), 1);
  EXPECT_EQ(bucket("0.05"), 2);
  EXPECT_EQ(bucket("30"), 2);
  EXPECT_EQ(bucket("+Inf"), 3);
  EXPECT_EQ(samples.at("zarn_http_request_duration_seconds_count{route=\"GET /zarn/a\"}"), 3);
  const double sum = samples.at("zarn_http_request_duration_seconds_sum{route=\"GET /zarn/a\"}");
  // The three offsets add up to 45.043 s, the least the sum can be; the upper bound leaves nearly
  // a second for the time spent serving.
  EXPECT_GE(sum, 45.043);
  EXPECT_LT(sum, 46);
  // Routes that answered nothing show no series.
  EXPECT_EQ(samples.count("zarn_http_request_duration_seconds_count{route=\"POST /zarn/a\"}"), 0u);
}

TEST_F(RequestMetricsTest, ConcurrentAnswersAreAllCounted) {
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Calls Count directly with route 0, leaving the engine out, so the threads contend on the
      // counters alone.
      for (int i = 0; i < kEach; ++i) metrics->Count(0, 200, std::chrono::microseconds(100));
    });
  }
  for (std::thread& t : threads) t.join();
  const auto samples = Scrape();
  EXPECT_EQ(samples.at(Requests("200", "GET /zarn/a")), kThreads * kEach);
  // 100 microseconds is below the 0.0005 s bound, so a lost update in this bucket would show as
  // fewer than 160000.
  EXPECT_EQ(samples.at("zarn_http_request_duration_seconds_bucket{route=\"GET /zarn/a\",le=\"0.0005\"}"),
            kThreads * kEach);
  // 160000 times 0.0001 s is 16 s; the tolerance covers the rounding of that many additions but is
  // smaller than a single lost one.
  EXPECT_NEAR(samples.at("zarn_http_request_duration_seconds_sum{route=\"GET /zarn/a\"}"),
              kThreads * kEach * 1e-4, 1e-6);
}

}  // namespace
