#pragma once
// SIGINT and SIGTERM blocked on this thread for the life of the object, so that threads the
// NATS client starts meanwhile inherit the block and never take them.
#include <signal.h>

namespace comm {

class ScopedSignalBlock {
 public:
  ScopedSignalBlock();
  ~ScopedSignalBlock();
  ScopedSignalBlock(const ScopedSignalBlock&) = delete;
  ScopedSignalBlock& operator=(const ScopedSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// The set of SIGINT and SIGTERM.
sigset_t TerminationSignals();

}  // namespace comm
