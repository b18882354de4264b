// pack-proxy: joins a pack's local bus to the remote bus, so that the pack's services reach
// the shared streams and services through comm's pack messages (comm/pack.h). It serves
// "<pack>.pack.public.message", "<pack>.pack.public.api" and "<pack>.pack.pull.message" on the
// local bus (proxy_service.h) and keeps working across reconnections of either bus.
//
//   pack-proxy -remote URL [-local URL] [-pack NAME] [-workers N]
//
// -local defaults to the NATS environment variable, else nats://127.0.0.1:4222; -pack to
// "comm", the pack that comm addresses when none is named; -workers (64) is how many remote
// publishes may wait for their stream's acknowledgement at once. It prints "pack-proxy: ready" once it answers, and
// runs until SIGINT or SIGTERM ends it.
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "comm/nats_bus.h"
#include "comm/nats_errors.h"
#include "comm/pack.h"
#include "comm/print.h"
#include "comm/signals.h"
#include "proxy_service.h"
#include "remote_caller.h"
#include "work_pool.h"

namespace {

constexpr char kUsage[] = "usage: pack-proxy -remote URL [-local URL] [-pack NAME] [-workers N]\n";

struct Flags {
  std::string local;
  std::string remote;
  std::string pack = "comm";
  int workers = 64;  // publishes waiting for their acknowledgement at once
};

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << problem << "\n" << kUsage;
  std::exit(2);
}

Flags ReadFlags(int argc, char** argv) {
  Flags f;
  if (const char* env = std::getenv("NATS"); env != nullptr) f.local = env;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "-h" || flag == "-help" || flag == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (i + 1 >= argc) Usage("unknown or incomplete option: " + flag);
    const std::string value = argv[++i];
    if (flag == "-local") {
      f.local = value;
    } else if (flag == "-remote") {
      f.remote = value;
    } else if (flag == "-pack") {
      f.pack = value;
    } else if (flag == "-workers") {
      const auto r = std::from_chars(value.data(), value.data() + value.size(), f.workers);
      if (r.ec != std::errc() || r.ptr != value.data() + value.size() || f.workers < 1) {
        Usage("-workers: not a positive number");
      }
    } else {
      Usage("unknown or incomplete option: " + flag);
    }
  }
  if (f.remote.empty()) Usage("-remote is required");
  if (f.pack.empty()) Usage("-pack may not be empty");
  return f;
}

// Asks itself until its responders answer: a registration without a subject is refused at
// once and registers nothing.
void WaitUntilAnswering(comm::NatsBus& local, const std::string& pack) {
  const std::string subject = comm::PackSubject(pack, "pack.pull.message");
  for (;;) {
    const comm::Error err =
        local.RequestApi(subject, comm::ReqPullPackMessageApi{}, std::chrono::milliseconds(200));
    if (!err.Is(comm::ErrNoResponders()) && !err.Is(comm::ErrNatsTimeout())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Pull registrations need the remote loop running; it starts first.
void WaitUntilRunning(const comm::NatsBus& bus) {
  while (!bus.RuntimeStartStreamWatcher()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  const Flags flags = ReadFlags(argc, argv);
  // Reconnect for ever, a second apart: the proxy outlives outages of either bus.
  auto [remote, remote_err] = comm::NewNatsBus2(flags.remote, -1, 1, {}, {});
  if (remote_err) return 1;
  auto [local, local_err] = comm::NewNatsBus2(flags.local, -1, 1, {}, {});
  if (local_err) return 1;
  pack_proxy::WorkPool pool(flags.workers, 16 * static_cast<std::size_t>(flags.workers));
  pack_proxy::RemoteCaller caller(*remote);
  for (auto& r : pack_proxy::ProxyResponders(flags.pack, *local, *remote, pool, caller)) {
    local->AddReplyers(r);
  }
  std::thread remote_loop([&remote] { remote->Run(); });
  WaitUntilRunning(*remote);
  std::thread local_loop([&local] { local->Run(); });
  WaitUntilAnswering(*local, flags.pack);
  comm::Println("pack-proxy: ready, pack", flags.pack);
  local_loop.join();  // the loops end only with the process
  remote_loop.join();
  return 0;
}
