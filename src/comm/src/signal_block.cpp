/*
 * Keeps SIGINT and SIGTERM away from ordinary threads by blocking them in the calling thread,
 * whose new threads inherit the mask.
 */
#include "signal_block.h"

#include <pthread.h>

#include "comm/signals.h"
#include "termination.h"

namespace comm {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  // The mask is set before the signal thread starts, so that thread inherits it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  StartSignalThread();
}

ScopedSignalBlock::ScopedSignalBlock() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Restores the saved mask instead of unblocking, so a thread that already had the signals blocked
// keeps them blocked.
ScopedSignalBlock::~ScopedSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace comm
