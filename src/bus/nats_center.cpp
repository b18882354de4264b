/*
 * Connects the bus and, once that has succeeded, shares it between the caller and NatsCenter; a
 * failure leaves the global unchanged.
 */
#include "bus/nats_center.h"

namespace bus {

std::shared_ptr<comm::NatsBus> NatsCenter;

std::pair<std::shared_ptr<comm::NatsBus>, comm::Error> NewNatsBus(const conf::AppConf& configuration) {
  auto [nats_bus, err] =
      comm::NewNatsBus2(configuration.Nats.Url, configuration.Nats.MaxReconnect,
                        configuration.Nats.ReconnDelaySecond, {}, {});
  if (err) return {nullptr, err};
  NatsCenter = nats_bus;
  return {nats_bus, comm::Error()};
}

}  // namespace bus
