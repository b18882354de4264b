#pragma once
// The process's one signal thread: it takes the first SIGINT or SIGTERM with sigwait, cancels
// the termination scope of every running bus loop, and one second later ends the process
// with exit status 1, so that a stream watcher has that second to close its connection. With
// no loop running it ends the process at once.
#include "comm/cancel_scope.h"

namespace comm {

// Starts the signal thread, once. The caller has SIGINT and SIGTERM blocked, so the thread
// inherits the block that sigwait needs.
void StartSignalThread();

// Registers a loop's termination scope, starting the signal thread if it has not started.
int WatchTermination(const CancelScope& ctxTerm);
void ForgetTermination(int registration);

}  // namespace comm
