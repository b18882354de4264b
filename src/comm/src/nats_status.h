#pragma once
// NATS client statuses become Errors here, at the wrapper layer.
#include <nats/nats.h>

#include "comm/error.h"

namespace comm {

// The error for a failed client call made on this thread just before; the sentinel errors of
// comm/nats_errors.h for the statuses they stand for.
Error NatsStatusError(natsStatus status);

}  // namespace comm
