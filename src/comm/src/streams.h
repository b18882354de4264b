#pragma once
// Stream administration shared by the watchers and PushMessage.
#include <cstdint>
#include <string_view>

#include "comm/error.h"
#include "comm/nats_handles.h"
#include "comm/registrations.h"

namespace comm {

// Any failure to get the stream's information counts as a missing stream.
bool StreamExists(jsCtx* js, std::string_view name);
Error StreamInfoError(jsCtx* js, std::string_view name);
// A stream with `subject` as its only subject and work-queue retention (a message goes once
// acknowledged); every other setting is the server's default.
Error AddWorkQueueStream(jsCtx* js, std::string_view name, std::string_view subject);
// The consumer's acknowledgement wait in nanoseconds, 0 for the server's default.
std::int64_t AckWaitNanos(const NatsStreamWather& w);
// Minutes with fraction as nanoseconds, truncated; what does not fit is the largest wait.
std::int64_t MinutesToNanos(double minutes);

}  // namespace comm
