// Round trips per second of RequestPackApi on the local bus, through the pack proxy, against
// RequestApi made directly on the remote bus, to the same remote service and in the same run:
// the rounds alternate between the two.
//
//   bench_pack -local URL -remote URL [-pack NAME] [-rounds N] [-seconds S] [-requesters K]
//
// The remote service (a Cb2 responder of comm that gives back the record it was sent) runs in
// this process on a bus of its own; the requesters share one bus per side, as a service's
// threads do. The library's per-request lines go to /dev/null during the rounds; the results
// go to standard output afterwards. run.sh starts the servers and the proxy around it.
#include <unistd.h>

#include <atomic>
#include <boost/describe.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/nats_bus.h"
#include "comm/pack.h"
#include "comm/print.h"
#include "comm/signals.h"
#include "support/rounds.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Quote {
  std::string Sku;
  std::int64_t Qty = 0;
};
BOOST_DESCRIBE_STRUCT(Quote, (), (Sku, Qty))

struct Settings {
  std::string local;
  std::string remote;
  std::string pack = "comm";
  int rounds = 9;
  double seconds = 1.0;
  int requesters = 16;
};

Settings ReadSettings(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "-local") s.local = value;
    else if (flag == "-remote") s.remote = value;
    else if (flag == "-pack") s.pack = value;
    else if (flag == "-rounds") s.rounds = std::atoi(value);
    else if (flag == "-seconds") s.seconds = std::atof(value);
    else if (flag == "-requesters") s.requesters = std::atoi(value);
  }
  if (s.local.empty() || s.remote.empty() || s.rounds < 1 || s.requesters < 1) {
    std::fprintf(stderr, "usage: bench_pack -local URL -remote URL [-pack NAME] [-rounds N] "
                         "[-seconds S] [-requesters K]\n");
    std::exit(2);
  }
  return s;
}

std::shared_ptr<comm::NatsBus> Bus(const std::string& url, comm::Replyers replyers = {}) {
  auto [bus, err] = comm::NewNatsBus2(url, 5, 1, {}, std::move(replyers));
  if (err) {
    std::fprintf(stderr, "bench_pack: %s: %s\n", url.c_str(), err.Text().c_str());
    std::exit(1);
  }
  return bus;
}

// One round trip; true when the service's answer came back whole.
using Call = bool (*)(comm::NatsBus& bus, const std::string& subject, const comm::RequestOptions&);

bool Direct(comm::NatsBus& bus, const std::string& subject, const comm::RequestOptions&) {
  Quote out;
  return !bus.RequestApi(subject, Quote{"pen", 3}, std::chrono::seconds(5), &out) && out.Qty == 3;
}

bool ThroughPack(comm::NatsBus& bus, const std::string& subject, const comm::RequestOptions& o) {
  Quote out;
  return !comm::RequestPackApi(bus, subject, Quote{"pen", 3}, &out, &o) && out.Qty == 3;
}

double MeasureRound(const Settings& s, comm::NatsBus& bus, const std::string& subject, Call call) {
  const comm::RequestOptions options{std::chrono::seconds(5), {}, s.pack};
  std::atomic<long> done{0};
  std::atomic<long> failed{0};
  const auto end = Clock::now() + std::chrono::duration<double>(s.seconds);
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < s.requesters; ++i) {
    threads.emplace_back([&] {
      while (Clock::now() < end) ++(call(bus, subject, options) ? done : failed);
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  if (failed > 0) std::fprintf(stderr, "bench_pack: %ld calls failed\n", failed.load());
  return static_cast<double>(done) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  const Settings s = ReadSettings(argc, argv);
  const bench::QuietStdout quiet;

  const std::string subject = "bench.pack.quote." + std::to_string(getpid());
  auto service = std::make_shared<comm::NatsMsgReplyer>();
  service->Subject = subject;
  service->Entity = comm::EntityOf<Quote>();
  service->Cb2 = [](comm::Msg&, comm::JsonTarget& request) {
    return std::pair<comm::AnyValue, comm::Error>{comm::ValueOf<Quote>(request), comm::Error()};
  };
  auto service_bus = Bus(s.remote, {service});
  std::thread service_loop([b = service_bus.get()] { b->Run(); });
  auto remote = Bus(s.remote);
  auto local = Bus(s.local);

  // Both paths answer before the rounds begin (the proxy too).
  const comm::RequestOptions options{std::chrono::seconds(1), {}, s.pack};
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (!Direct(*remote, subject, options) || !ThroughPack(*local, subject, options)) {
    if (Clock::now() > deadline) {
      quiet.Restore();
      std::fprintf(stderr, "bench_pack: no answer through the pack proxy of \"%s\" on %s\n",
                   s.pack.c_str(), s.local.c_str());
      _exit(1);
    }
  }

  const auto [direct, pack] = bench::AlternateRounds(
      s.rounds, [&] { return MeasureRound(s, *remote, subject, Direct); },
      [&] { return MeasureRound(s, *local, subject, ThroughPack); });

  quiet.Restore();
  std::string lines;
  for (std::size_t r = 0; r < direct.size(); ++r) {
    lines += comm::Sprintf("round %v: direct %v/s, through the pack %v/s\n", r + 1,
                           static_cast<long>(direct[r]), static_cast<long>(pack[r]));
  }
  const double direct_median = bench::Median(direct);
  const double pack_median = bench::Median(pack);
  comm::Printf("%s", lines);
  comm::Printf("requesters %v, %v rounds of %v s each\n", s.requesters, s.rounds, s.seconds);
  comm::Printf("median round trips per second: direct RequestApi %v, RequestPackApi %v\n",
               static_cast<long>(direct_median), static_cast<long>(pack_median));
  comm::Printf("ratio pack/direct: %v (goal: at least 0.45)\n",
               static_cast<double>(static_cast<long>(pack_median / direct_median * 1000)) / 1000);
  std::fflush(nullptr);
  _exit(0);  // the service's loop runs until the process ends
}
