#pragma once
// The process's one signal thread: it takes the first SIGINT or SIGTERM with sigwait, cancels
// the termination scope of every running bus loop, and one second later ends the process
// with exit status 1, so that a stream watcher has that second to close its connection.
#include "comm/cancel_scope.h"

namespace comm {

// Registers a loop's termination scope; the first call starts the signal thread. The caller
// has SIGINT and SIGTERM blocked, so the thread inherits the block that sigwait needs.
int WatchTermination(const CancelScope& ctxTerm);
void ForgetTermination(int registration);

}  // namespace comm
