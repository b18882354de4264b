/*
 * Publishes a message that names a reply subject and returns without waiting for the answer; the
 * subjects are copied because the C client needs null-terminated strings.
 */
#include "comm/nats_bus.h"
#include "nats_status.h"

namespace comm {

Error NatsBus::PublishRequest(std::string_view subject, std::string_view reply,
                              std::string_view body) {
  const std::string subj(subject);
  const std::string inbox(reply);
  const natsStatus s = natsConnection_PublishRequest(nc.get(), subj.c_str(), inbox.c_str(),
                                                     body.data(), static_cast<int>(body.size()));
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

}  // namespace comm
