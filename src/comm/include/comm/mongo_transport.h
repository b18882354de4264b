#pragma once
// The transport under the store's clients: plain TCP (or a Unix socket) whose every wait goes
// through comm::WaitReady, so that on an engine fiber a store call suspends the request instead
// of its thread. Elsewhere it waits as the driver's own transport does. A client whose
// connection string asks for TLS keeps the driver's transport.
#include <mongoc/mongoc.h>

namespace comm {

// Gives `client` the suspending transport for the connections it opens from now on.
void UseSuspendingTransport(mongoc_client_t* client);

}  // namespace comm
