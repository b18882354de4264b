// Request-reply round trips per second through a Cb2 responder of the library against a bare
// responder written directly on the NATS C client, in the same process layout and the same
// run: each responder has a connection of its own, the requesters share nothing but the
// process, and the rounds alternate between the two so that a noisy machine hits both alike.
//
//   bench_bus [-nats URL] [-rounds N] [-seconds S] [-requesters K]
//
// The NATS address defaults to ZARN_TEST_NATS_URL, then NATS, then nats://127.0.0.1:4222.
// The library's per-request diagnostic line goes to /dev/null during the rounds (a service's
// output would go to its log); the results go to the standard output as it was.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/describe.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/nats_bus.h"
#include "comm/print.h"
#include "comm/signals.h"
#include "comm/subscription.h"
#include "support/rounds.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Quote {
  std::string Sku;
  std::int64_t Qty = 0;
};
BOOST_DESCRIBE_STRUCT(Quote, (), (Sku, Qty))

constexpr std::string_view kRequest = R"({"Sku":"pen","Qty":3})";
// What the library's responder answers for kRequest, sent as it stands by the bare one.
constexpr std::string_view kEnvelope =
    R"({"ErrorNo":200,"ErrorDesc":"","Result":"{\"Sku\":\"pen\",\"Qty\":3}"})";

struct Settings {
  std::string url;
  int rounds = 9;
  double seconds = 1.0;
  int requesters = 16;
};

Settings ReadSettings(int argc, char** argv) {
  Settings s;
  for (const char* key : {"ZARN_TEST_NATS_URL", "NATS"}) {
    if (const char* v = std::getenv(key); v != nullptr && *v != '\0' && s.url.empty()) s.url = v;
  }
  if (s.url.empty()) s.url = "nats://127.0.0.1:4222";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "-nats") s.url = value;
    else if (flag == "-rounds") s.rounds = std::atoi(value);
    else if (flag == "-seconds") s.seconds = std::atof(value);
    else if (flag == "-requesters") s.requesters = std::atoi(value);
  }
  return s;
}

comm::NatsConnectionPtr Connect(const std::string& url) {
  natsConnection* raw = nullptr;
  if (natsConnection_ConnectTo(&raw, url.c_str()) != NATS_OK) {
    std::fprintf(stderr, "bench_bus: cannot connect to %s\n", url.c_str());
    std::exit(1);
  }
  return comm::NatsConnectionPtr(raw);
}

// Round trips per second on `subject` from `requesters` threads for `seconds`.
double MeasureRound(const Settings& s, const std::vector<comm::NatsConnectionPtr>& clients,
                    const std::string& subject) {
  std::atomic<long> done{0};
  std::atomic<long> failed{0};
  const auto end = Clock::now() + std::chrono::duration<double>(s.seconds);
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (const auto& client : clients) {
    threads.emplace_back([&, nc = client.get()] {
      while (Clock::now() < end) {
        natsMsg* raw = nullptr;
        const natsStatus st = natsConnection_Request(&raw, nc, subject.c_str(), kRequest.data(),
                                                     static_cast<int>(kRequest.size()), 5000);
        const comm::NatsMsgPtr reply(raw);
        if (st == NATS_OK &&
            std::string_view(natsMsg_GetData(reply.get()),
                             static_cast<std::size_t>(natsMsg_GetDataLength(reply.get()))) ==
                kEnvelope) {
          ++done;
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  if (failed > 0) std::fprintf(stderr, "bench_bus: %ld requests on %s failed\n", failed.load(),
                               subject.c_str());
  return static_cast<double>(done) / elapsed;
}

void BareRespond(natsConnection* nc, natsSubscription*, natsMsg* raw, void*) {
  const comm::NatsMsgPtr msg(raw);
  natsConnection_Publish(nc, natsMsg_GetReply(msg.get()), kEnvelope.data(),
                         static_cast<int>(kEnvelope.size()));
}

}  // namespace

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  const Settings s = ReadSettings(argc, argv);
  const bench::QuietStdout quiet;

  const std::string lib_subject = "bench.bus.library." + std::to_string(getpid());
  const std::string bare_subject = "bench.bus.bare." + std::to_string(getpid());

  auto replyer = std::make_shared<comm::NatsMsgReplyer>();
  replyer->Subject = lib_subject;
  replyer->Entity = comm::EntityOf<Quote>();
  replyer->Cb2 = [](comm::Msg&, comm::JsonTarget& request) {
    return std::pair<comm::AnyValue, comm::Error>{comm::ValueOf<Quote>(request), comm::Error()};
  };
  auto [bus, err] = comm::NewNatsBus2(s.url, 5, 1, {}, {replyer});
  if (err) {
    std::fprintf(stderr, "bench_bus: %s\n", err.Text().c_str());
    return 1;
  }
  std::thread loop([b = bus.get()] { b->Run(); });

  const comm::NatsConnectionPtr bare_nc = Connect(s.url);
  natsSubscription* raw_sub = nullptr;
  natsConnection_QueueSubscribe(&raw_sub, bare_nc.get(), bare_subject.c_str(),
                                (bare_subject + ".queue").c_str(), BareRespond, nullptr);
  const comm::NatsSubscriptionPtr bare_sub(raw_sub);
  natsConnection_Flush(bare_nc.get());

  std::vector<comm::NatsConnectionPtr> clients;
  for (int i = 0; i < s.requesters; ++i) clients.push_back(Connect(s.url));
  // Both answer before the rounds begin.
  for (const std::string* subject : {&lib_subject, &bare_subject}) {
    natsMsg* raw = nullptr;
    while (natsConnection_Request(&raw, clients[0].get(), subject->c_str(), kRequest.data(),
                                  static_cast<int>(kRequest.size()), 1000) != NATS_OK) {
    }
    natsMsg_Destroy(raw);
  }

  const auto [lib, bare] = bench::AlternateRounds(
      s.rounds, [&] { return MeasureRound(s, clients, lib_subject); },
      [&] { return MeasureRound(s, clients, bare_subject); });

  quiet.Restore();
  std::string rounds;
  for (int r = 0; r < s.rounds; ++r) {
    rounds += comm::Sprintf("round %v: library %v/s, bare %v/s\n", r + 1,
                            static_cast<long>(lib[static_cast<std::size_t>(r)]),
                            static_cast<long>(bare[static_cast<std::size_t>(r)]));
  }
  const double lib_median = bench::Median(lib);
  const double bare_median = bench::Median(bare);
  comm::Printf("%s", rounds);
  comm::Printf("requesters %v, %v rounds of %v s each\n", s.requesters, s.rounds, s.seconds);
  comm::Printf("median round trips per second: library Cb2 %v, bare C client %v\n",
               static_cast<long>(lib_median), static_cast<long>(bare_median));
  comm::Printf("ratio library/bare: %v (goal: at least 0.8)\n",
               static_cast<double>(static_cast<long>(lib_median / bare_median * 1000)) / 1000);
  std::fflush(nullptr);
  _exit(0);  // the bus loop runs until the process ends
}
