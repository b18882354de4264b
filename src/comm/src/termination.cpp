#include "termination.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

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
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    for (auto& [id, scope] : r.scopes) scope.Cancel();
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::fflush(nullptr);
  // Like the platform's other services: no destructors run while other threads still work.
  std::_Exit(1);
}

}  // namespace

int WatchTermination(const CancelScope& ctxTerm) {
  Registry& r = TheRegistry();
  std::call_once(r.started, [] { std::thread(AwaitSignalAndExit).detach(); });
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
