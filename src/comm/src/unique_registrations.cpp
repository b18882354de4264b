/*
 * Registers repliers and stream watchers whose key is not yet taken, checking and adding under one
 * hold of mu_ so that two concurrent calls cannot both add the same key.
 */
#include <algorithm>

#include "comm/nats_bus.h"

namespace comm {

bool NatsBus::AddReplyerOnce(std::shared_ptr<NatsMsgReplyer> r) {
  std::lock_guard<std::mutex> lock(mu_);
  const bool taken = std::any_of(replyers.begin(), replyers.end(),
                                 [&](const auto& other) { return other->Subject == r->Subject; });
  if (taken) return false;
  replyers.push_back(std::move(r));
  return true;
}

bool NatsBus::AddStreamWatcherOnce(std::shared_ptr<NatsStreamWather> w) {
  std::lock_guard<std::mutex> lock(mu_);
  const bool taken = std::any_of(streamWacther.begin(), streamWacther.end(), [&](const auto& o) {
    // All three must match; the same stream and topic with another queue is accepted.
    return o->Stream == w->Stream && o->Topic == w->Topic && o->Queue == w->Queue;
  });
  if (taken) return false;
  streamWacther.push_back(std::move(w));
  return true;
}

}  // namespace comm
