// A registration of its own on a bus, for the fault tests: one stream watcher and one
// responder, both under NAME, so that a test can tell whether they resume after the bus
// server comes back.
//   bus_probe serve URL NAME        watches stream NAME (subject NAME.in), answers NAME.echo;
//                                   prints "probe: took BODY" for each stream message
//   bus_probe push URL NAME VALUE   puts the JSON VALUE into the stream
//   bus_probe ask URL NAME VALUE    asks NAME.echo; prints "probe: answer VALUE", exit 0,
//                                   or the error and exit 1
#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "comm/nats_bus.h"
#include "comm/print.h"
#include "comm/signals.h"

namespace {

using Value = boost::json::value;

std::string StreamAndTopic(const std::string& name) { return name + "#" + name + ".in"; }

int Serve(comm::NatsBus& bus, const std::string& name) {
  if (comm::Error err =
          bus.PullMessage(StreamAndTopic(name), [](comm::Msg& msg, comm::JsonTarget&) {
            comm::Println("probe: took", std::string(msg.Data()));
            msg.Ack();
          })) {
    comm::Println("probe: no watcher:", err.Text());
    return 1;
  }
  auto echo = std::make_shared<comm::NatsMsgReplyer>();
  echo->Subject = name + ".echo";
  echo->Entity = comm::EntityOf<Value>();
  echo->Cb2 = [](comm::Msg&, comm::JsonTarget& request) {
    return std::pair<comm::AnyValue, comm::Error>{comm::ValueOf<Value>(request), {}};
  };
  bus.AddReplyers(echo);
  comm::Println("probe: serving", name);
  bus.Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  if (argc < 4) return 64;
  const std::string mode = argv[1], url = argv[2], name = argv[3];
  auto [bus, err] = comm::NewNatsBus2(url, -1, 1, {}, {});
  if (err) return 65;
  if (mode == "serve") return Serve(*bus, name);
  if (argc != 5) return 64;
  boost::system::error_code ec;
  const Value value = boost::json::parse(argv[4], ec);
  if (ec) return 64;
  if (mode == "push") {
    if (comm::Error e = bus->PushMessage(StreamAndTopic(name), value)) {
      comm::Println("probe: push failed:", e.Text());
      return 1;
    }
    // The publish is not acknowledged: a request that nobody answers makes a round trip
    // behind it, after which the server has the message.
    (void)bus->RequestApi(name + ".flush", comm::Nothing{}, std::chrono::seconds(2));
    return 0;
  }
  if (mode == "ask") {
    Value answer;
    if (comm::Error e = bus->RequestApi(name + ".echo", value, std::chrono::seconds(1), &answer)) {
      comm::Println("probe: no answer:", e.Text());
      return 1;
    }
    comm::Println("probe: answer", boost::json::serialize(answer));
    return 0;
  }
  return 64;
}
