/*
 * Counts answers in atomics per route and turns them into two Prometheus families at a scrape. The
 * constructor fixes one Route per registered route plus a last one for unmatched requests, and
 * names_ and routes_ share that index from then on. Count and Refused go through RouteAt and
 * StatusSlot, which bring any index or status into range. Collect reads while others write and
 * takes no snapshot, so an answer being counted may show in one family and not yet in the other.
 */
#include "admin/request_metrics.h"

#include <algorithm>

namespace admin {
namespace {

// Status codes 100 to 599 have a counter each; anything else (a handler's odd status) is
// counted as "other".
constexpr unsigned kFirstStatus = 100;
constexpr unsigned kLastStatus = 599;
// 599 - 100 + 2 = 501 slots: indexes 0 to 499 for the codes, 500 for "other".
constexpr std::size_t kStatusSlots = kLastStatus - kFirstStatus + 2;  // + other
constexpr std::size_t kOtherStatus = kStatusSlots - 1;

// 404 gives slot 304; 99 and 600 both give slot 500.
std::size_t StatusSlot(unsigned status) {
  if (status < kFirstStatus || status > kLastStatus) return kOtherStatus;
  return status - kFirstStatus;
}

// The buckets' bounds in nanoseconds, so that an observation compares integers.
constexpr std::array<std::int64_t, RequestMetrics::kBuckets.size()> BoundsInNanoseconds() {
  std::array<std::int64_t, RequestMetrics::kBuckets.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The 30 s bound becomes 30000000000, which needs the 64-bit type.
    out[i] = static_cast<std::int64_t>(RequestMetrics::kBuckets[i] * 1e9);
  }
  return out;
}
constexpr auto kBoundsNs = BoundsInNanoseconds();

prometheus::ClientMetric::Label RouteLabel(const std::string& route) { return {"route", route}; }

}  // namespace

// Atomics can be neither copied nor moved, so these live in an array allocated once at its final
// size, all counts starting at zero.
struct RequestMetrics::Route {
  std::array<std::atomic<std::uint64_t>, kStatusSlots> answers{};
  // Observations per bucket (not cumulative); the last is past every bound.
  std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};
  std::atomic<std::uint64_t> nanoseconds{0};
};

RequestMetrics::RequestMetrics(const std::vector<api::RouteTree::Route>& routes) {
  for (const api::RouteTree::Route& route : routes) names_.push_back(route.method + " " + route.path);
  // Added even when there are no routes, so names_ is never empty and RouteAt's size() - 1 cannot
  // wrap.
  names_.emplace_back("unmatched");
  routes_ = std::make_unique<Route[]>(names_.size());
}

// Defaulted here and not in the header because deleting the array needs Route to be a complete
// type.
RequestMetrics::~RequestMetrics() = default;

RequestMetrics::Route& RequestMetrics::RouteAt(std::size_t route) noexcept {
  // A route the engine added after this table was made counts as unmatched.
  return routes_[std::min(route, names_.size() - 1)];
}

void RequestMetrics::Count(std::size_t route, unsigned status,
                           std::chrono::steady_clock::duration took) noexcept {
  Route& r = RouteAt(route);
  r.answers[StatusSlot(status)].fetch_add(1, std::memory_order_relaxed);
  // A negative duration counts as zero; cast to unsigned it would add a huge number to the sum.
  const std::int64_t ns =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
  // Finds the first bound not below ns, so a time equal to a bound falls in that bound's bucket. 3
  // ms and exactly 5 ms both give index 3 (0.005 s); anything over 30 s gives index 15, the extra
  // slot.
  const auto bucket = static_cast<std::size_t>(
      std::lower_bound(kBoundsNs.begin(), kBoundsNs.end(), ns) - kBoundsNs.begin());
  r.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  r.nanoseconds.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

void RequestMetrics::Refused(unsigned status) noexcept {
  // Not timed: the request never arrived whole.
  RouteAt(kUnmatched).answers[StatusSlot(status)].fetch_add(1, std::memory_order_relaxed);
}

std::vector<prometheus::MetricFamily> RequestMetrics::Collect() const {
  prometheus::MetricFamily requests{
      "zarn_http_requests_total",
      "HTTP answers by route (\"METHOD path\" as registered, \"unmatched\" when no route "
      "answered) and status code.",
      prometheus::MetricType::Counter,
      {}};
  prometheus::MetricFamily latency{
      "zarn_http_request_duration_seconds",
      "Time from a request read whole to its answer ready, by route.",
      prometheus::MetricType::Histogram,
      {}};
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const Route& r = routes_[i];
    for (std::size_t slot = 0; slot < kStatusSlots; ++slot) {
      const std::uint64_t n = r.answers[slot].load(std::memory_order_relaxed);
      // Only codes that were really answered become series; otherwise every route would write 501
      // lines.
      if (n == 0) continue;
      prometheus::ClientMetric metric;
      const std::string code =
          slot == kOtherStatus ? "other" : std::to_string(kFirstStatus + slot);
      metric.label = {{"code", code}, RouteLabel(names_[i])};
      metric.counter.value = static_cast<double>(n);
      requests.metric.push_back(std::move(metric));
    }
    // The count is the buckets' sum, so that the two always agree within a scrape.
    prometheus::ClientMetric::Histogram histogram;
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < kBuckets.size(); ++b) {
      // Prometheus buckets include all the smaller ones: stored counts 2, 0, 3 are written as 2,
      // 2, 5.
      cumulative += r.buckets[b].load(std::memory_order_relaxed);
      histogram.bucket.push_back({cumulative, kBuckets[b]});
    }
    // Observations past the last bound enter the total only; the serializer writes the +Inf bucket
    // from sample_count.
    cumulative += r.buckets[kBuckets.size()].load(std::memory_order_relaxed);
    // A route without timed answers gets no histogram, as when Refused alone has counted for
    // "unmatched".
    if (cumulative == 0) continue;
    histogram.sample_count = cumulative;
    histogram.sample_sum =
        static_cast<double>(r.nanoseconds.load(std::memory_order_relaxed)) / 1e9;
    prometheus::ClientMetric metric;
    metric.label = {RouteLabel(names_[i])};
    metric.histogram = std::move(histogram);
    latency.metric.push_back(std::move(metric));
  }
  return {std::move(requests), std::move(latency)};
}

}  // namespace admin
