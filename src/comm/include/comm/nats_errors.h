#pragma once
// Errors of the NATS client that callers tell apart with Error::Is; every other client error
// comes as an Error whose text is "nats: " and the client's own description.
#include "comm/error.h"

namespace comm {

const Error& ErrNatsTimeout();       // "nats: timeout": no reply (or message) in time
const Error& ErrNoResponders();      // "nats: no responders available for request"
const Error& ErrConnectionClosed();  // "nats: connection closed"

}  // namespace comm
