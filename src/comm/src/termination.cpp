#include "termination.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "comm/print.h"
#include "signal_block.h"

namespace comm {
namespace {

struct Registry {
  std::mutex mu;
  std::map<int, CancelScope> scopes;  // guarded by mu: the termination scopes of running loops
  int next = 0;                       // guarded by mu
  std::once_flag started;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // never destroyed: the thread outlives main
  return *registry;
}

[[noreturn]] void AwaitSignalAndExit() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  bool loop_running = false;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    loop_running = !r.scopes.empty();
    for (auto& [id, scope] : r.scopes) scope.Cancel();
  }
  if (loop_running) std::this_thread::sleep_for(std::chrono::seconds(1));
  std::fflush(nullptr);
  FlushStdout();
  // Like the platform's other services: no destructors run while other threads still work.
  std::_Exit(1);
}

}  // namespace

void StartSignalThread() {
  std::call_once(TheRegistry().started, [] { std::thread(AwaitSignalAndExit).detach(); });
}

int WatchTermination(const CancelScope& ctxTerm) {
  StartSignalThread();
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.scopes.emplace(r.next, ctxTerm);
  return r.next++;
}

void ForgetTermination(int registration) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.scopes.erase(registration);
}

}  // namespace comm
