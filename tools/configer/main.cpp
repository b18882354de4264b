// configer: the platform's configuration service for local runs and tests. It answers
// "request.configer" and "request.configer.dev" from a YAML file that maps names to values.
//
//   configer [-nats URL] [-file PATH]
//
// -nats defaults to the NATS environment variable, else nats://127.0.0.1:4222; -file to
// ./configer.yaml. It runs until SIGINT or SIGTERM ends it.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "answer.h"
#include "comm/mask.h"
#include "comm/nats_bus.h"
#include "comm/nats_errors.h"
#include "comm/print.h"
#include "comm/signals.h"
#include "config_values.h"

namespace {

// The request body as it came, so that the answer can say what is wrong with it.
class RawBody final : public comm::JsonTarget {
 public:
  comm::Error Decode(std::string_view body) override {
    text.assign(body);
    return comm::Error();
  }
  std::string text;
};

std::shared_ptr<comm::NatsMsgReplyer> Responder(const std::string& subject,
                                                const configer::ConfigValues& values) {
  auto r = std::make_shared<comm::NatsMsgReplyer>();
  r->Subject = subject;
  r->Entity = [] { return std::make_shared<RawBody>(); };
  r->Cb = [&values](comm::Msg&, comm::JsonTarget& request) -> comm::AnyValue {
    return configer::Answer(values, static_cast<RawBody&>(request).text);
  };
  return r;
}

// Asks itself until its responders answer, so that "configer: ready" tells whoever started it
// that configuration requests will be answered from now on.
void WaitUntilAnswering(comm::NatsBus& bus) {
  const comm::ReqConfiger probe{"configer-readiness-probe"};
  for (;;) {
    const comm::Error err = bus.RequestApi("request.configer.dev", probe, std::chrono::milliseconds(200));
    if (!err.Is(comm::ErrNoResponders()) && !err.Is(comm::ErrNatsTimeout())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << problem << "\nusage: configer [-nats URL] [-file PATH]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  comm::BlockTerminationSignals();
  const char* env_url = std::getenv("NATS");
  std::string url = env_url != nullptr && *env_url != '\0' ? env_url : "";
  std::string file = "./configer.yaml";
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if ((flag == "-nats" || flag == "-file") && i + 1 < argc) {
      (flag == "-nats" ? url : file) = argv[++i];
    } else if (flag == "-h" || flag == "-help" || flag == "--help") {
      std::cout << "usage: configer [-nats URL] [-file PATH]\n";
      return 0;
    } else {
      Usage("unknown or incomplete option: " + flag);
    }
  }

  auto [values, load_err] = configer::LoadConfigValues(file);
  if (load_err) {
    std::cerr << "configer: " << load_err.Text() << "\n";
    return 1;
  }
  comm::Println("configer:", values.size(), "values from", file);
  auto [bus, err] = comm::NewNatsBus2(url, -1, 1, {},
                                      {Responder("request.configer", values),
                                       Responder("request.configer.dev", values)});
  if (err) return 1;
  std::thread loop([&bus] { bus->Run(); });
  WaitUntilAnswering(*bus);
  comm::Println("configer: ready");
  loop.join();
  return 0;
}
