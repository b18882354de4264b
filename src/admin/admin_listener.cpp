/*
 * Serves health, readiness and metrics from an HTTP engine of its own, so these routes never mix
 * with the main service's. The constructor hooks the request counters into the main service and
 * registers three GET routes; Start then builds the server and runs it on its own thread. The
 * destructor stops that server, joins the thread and unhooks the counters. A scrape collects
 * counters and gauges afresh and writes them as one text.
 */
#include "admin/admin_listener.h"

#include <prometheus/text_serializer.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "api/service.h"
#include "comm/nats_bus.h"
#include "log/log.h"

namespace admin {
namespace {

constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A few operators and a scraper: small limits, and one loop.
api::ServerOptions AdminServerOptions() {
  api::ServerOptions options;
  options.io_loops = 1;
  options.handler_slots = 4;
  options.body_limit = 64 * 1024;
  options.header_limit = 64 * 1024;
  options.request_bytes = 4 * 1024 * 1024;
  options.max_connections = 64;
  options.read_timeout = std::chrono::seconds(10);
  options.write_timeout = std::chrono::seconds(10);
  return options;
}

}  // namespace

// The whole text must be the number: "9090x" stops short of the end, "70000" parses but is out of
// range, and an empty value or a leading space is a parse error. Each gives no port.
std::optional<int> AdminPortFromEnv() {
  const char* value = std::getenv("ZARN_ADMIN_PORT");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  int port = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), port);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

AdminListener::AdminListener(api::Service& http, const db::MongoDB& store,
                             const comm::NatsBus& bus)
    : http_(http),
      requests_(http.Web.RoutesInOrder()),
      gauges_(http.server(), store, bus),
      bus_(bus),
      store_probe_(store) {
  // The service now holds a pointer to a member of this object, which is why the destructor has to
  // take it back.
  http_.Web.CountAnswers(&requests_);
  engine_.Handle("GET", "/healthz", {[](api::Context& c) {
                   c.Data(200, api::kTextContentType, "ok\n");
                 }});
  engine_.Handle("GET", "/readyz", {[this](api::Context& c) {
                   std::string down;
                   // Both checks run even when the first fails, so one answer can name both parts.
                   if (comm::Error err = store_probe_.Ping()) down += "store: " + err.Text() + "\n";
                   if (!bus_.Connected()) down += "bus: not connected\n";
                   if (down.empty()) return c.Data(200, api::kTextContentType, "ready\n");
                   c.Data(503, api::kTextContentType, down);
                 }});
  engine_.Handle("GET", "/metrics", {[this](api::Context& c) {
                   c.Data(200, kMetricsContentType, MetricsText());
                 }});
}

AdminListener::~AdminListener() {
  // Stop comes before join because the thread sits in Run. Both tests are needed since Start may
  // never have been called.
  if (server_) server_->Stop();
  if (thread_.joinable()) thread_.join();
  http_.Web.CountAnswers(nullptr);
}

void AdminListener::Start(int port) {
  // A second call must stop here: assigning over a running std::thread would end the process.
  if (server_) return;
  server_ = std::make_unique<api::Server>(engine_, AdminServerOptions());
  thread_ = std::thread([this, port] { Serve(port); });
}

void AdminListener::Serve(int port) {
  // Run prints the engine's own "[HTTP] ..." line; this says which listener it was.
  if (comm::Error err = server_->Run(port)) {
    logging::Errorf("the admin listener on :%d stopped: %v", port, err);
  }
}

std::string AdminListener::MetricsText() const {
  std::vector<prometheus::MetricFamily> families = requests_.Collect();
  for (prometheus::MetricFamily& family : gauges_.Collect()) families.push_back(std::move(family));
  return prometheus::TextSerializer().Serialize(families);
}

}  // namespace admin
