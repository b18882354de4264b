#pragma once
// The HTTP service's answers, counted as they are made: by route and status code, and the
// time each took, by route, in a histogram. The request path only adds to atomics (relaxed, a
// few per answer, no lock and no allocation); a scrape reads them into the Prometheus data
// model. prometheus-cpp's own Histogram takes a mutex per observation and its Family one per
// look-up of labels, so the counts live here and the library writes them out.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include "api/engine/answer_counter.h"
#include "api/engine/route_tree.h"

namespace admin {

class RequestMetrics final : public api::AnswerCounter, public prometheus::Collectable {
 public:
  // The upper bounds of the latency buckets, in seconds; past the last is +Inf.
  static constexpr std::array<double, 15> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                   0.025,  0.05,  0.1,    0.25,  0.5,
                                                   1,      2.5,   5,      10,    30};

  // `routes` are the engine's routes in its order of registration (Engine::RoutesInOrder).
  explicit RequestMetrics(const std::vector<api::RouteTree::Route>& routes);
  ~RequestMetrics() override;
  RequestMetrics(const RequestMetrics&) = delete;
  RequestMetrics& operator=(const RequestMetrics&) = delete;

  void Count(std::size_t route, unsigned status,
             std::chrono::steady_clock::duration took) noexcept override;
  void Refused(unsigned status) noexcept override;

  // zarn_http_requests_total{route,code} and zarn_http_request_duration_seconds{route}.
  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  struct Route;
  Route& RouteAt(std::size_t route) noexcept;

  std::vector<std::string> names_;  // the routes' "METHOD path", then "unmatched"
  std::unique_ptr<Route[]> routes_;
};

}  // namespace admin
