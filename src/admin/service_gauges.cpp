/*
 * Reads the current state of the server, the store and the bus and reports each number as a metric
 * family holding a single unlabelled value. Nothing is kept between calls: Collect asks the
 * sources anew and One wraps each answer.
 */
#include "admin/service_gauges.h"

#include <string>

#include "api/engine/server.h"
#include "comm/mongo_pool.h"
#include "comm/nats_bus.h"
#include "db/mongo.h"

namespace admin {
namespace {

// The serializer reads the field that matches the family's type, so the value has to go into that
// one; a type other than Counter is written as a gauge.
prometheus::MetricFamily One(std::string name, std::string help, prometheus::MetricType type,
                             double value) {
  prometheus::ClientMetric metric;
  if (type == prometheus::MetricType::Counter) {
    metric.counter.value = value;
  } else {
    metric.gauge.value = value;
  }
  return {std::move(name), std::move(help), type, {std::move(metric)}};
}

constexpr auto kGauge = prometheus::MetricType::Gauge;

}  // namespace

// The clients in use come from a static call, so that number covers the whole process and not just
// store_.
std::vector<prometheus::MetricFamily> ServiceGauges::Collect() const {
  return {
      One("zarn_http_handler_slots", "Handlers that may run at once.", kGauge,
          static_cast<double>(http_.HandlerSlots())),
      One("zarn_http_handler_slots_in_use", "Handler slots running a handler now.", kGauge,
          static_cast<double>(http_.HandlerSlotsInUse())),
      One("zarn_store_clients", "The most clients the store's client pool holds.", kGauge,
          static_cast<double>(store_.MaxClients())),
      One("zarn_store_clients_in_use", "Store clients taken from the pool now.", kGauge,
          static_cast<double>(comm::PooledMongoClient::InUse())),
      One("zarn_bus_connected", "1 while the bus connection is up, else 0.", kGauge,
          bus_.Connected() ? 1 : 0),
      One("zarn_bus_reconnections_total", "Reconnections of the bus since the start.",
          prometheus::MetricType::Counter, static_cast<double>(bus_.Reconnections())),
  };
}

}  // namespace admin
