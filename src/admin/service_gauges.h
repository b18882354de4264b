#pragma once
// The service's resources as they stand at a scrape: handler slots, store clients, the bus
// connection. Each is read when scraped; nothing is counted on the request path.
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

namespace api {
class Server;
}
namespace comm {
class NatsBus;
}
namespace db {
class MongoDB;
}

namespace admin {

class ServiceGauges final : public prometheus::Collectable {
 public:
  // Each is read at every scrape, so each must outlive this object.
  ServiceGauges(const api::Server& http, const db::MongoDB& store, const comm::NatsBus& bus)
      : http_(http), store_(store), bus_(bus) {}

  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  const api::Server& http_;
  const db::MongoDB& store_;
  const comm::NatsBus& bus_;
};

}  // namespace admin
