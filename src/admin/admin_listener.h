#pragma once
// The admin listener: a port of its own, apart from the API's routes, middleware and access
// lines, for the people who run the service. Off unless ZARN_ADMIN_PORT names a port.
//
//   GET /healthz   200 "ok": the process is up
//   GET /readyz    200 when the store answers a ping and the bus is connected, else 503;
//                  the body says which part is down
//   GET /metrics   the Prometheus text format: answers by route and code, latency by route,
//                  handler slots and store clients in use, the bus connection and its
//                  reconnections
//
// It listens on all interfaces, as the API does: keep the port off the public network.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "admin/request_metrics.h"
#include "admin/service_gauges.h"
#include "api/engine/engine.h"
#include "api/engine/server.h"
#include "db/store_probe.h"

namespace api {
struct Service;
}

namespace admin {

// ZARN_ADMIN_PORT as a port (1-65535); no value (no admin listener) when unset or anything
// else.
std::optional<int> AdminPortFromEnv();

class AdminListener {
 public:
  // Counts the answers of `http` from here on: made before `http` serves. Each argument
  // outlives the listener.
  AdminListener(api::Service& http, const db::MongoDB& store, const comm::NatsBus& bus);
  ~AdminListener();  // Stop, and the service's answers are no longer counted
  AdminListener(const AdminListener&) = delete;
  AdminListener& operator=(const AdminListener&) = delete;

  // Serves on `port` on a thread of its own; a port that cannot be opened is logged and the
  // service goes on without it. Once.
  void Start(int port);

  // What GET /metrics answers.
  std::string MetricsText() const;

 private:
  void Serve(int port);

  api::Service& http_;
  RequestMetrics requests_;
  ServiceGauges gauges_;
  const comm::NatsBus& bus_;
  db::StoreProbe store_probe_;
  api::Engine engine_;
  std::unique_ptr<api::Server> server_;
  std::thread thread_;
};

}  // namespace admin
