#pragma once
// The service's bus: connected once at start-up from the configuration, with no stream
// watchers and no responders of its own, and kept in NatsCenter for the life of the process.
#include <memory>
#include <utility>

#include "comm/error.h"
#include "comm/nats_bus.h"
#include "conf/app_conf.h"

namespace bus {

// Written once by NewNatsBus, before serving begins; read by nothing else in this service.
extern std::shared_ptr<comm::NatsBus> NatsCenter;

// Connects to Nats.Url with Nats.MaxReconnect and Nats.ReconnDelaySecond of the configuration.
std::pair<std::shared_ptr<comm::NatsBus>, comm::Error> NewNatsBus(const conf::AppConf& configuration);

}  // namespace bus
