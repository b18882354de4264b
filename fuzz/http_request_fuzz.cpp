// libFuzzer target: the HTTP request path up to routing. The input is cut into reads (its
// first byte chooses their size), fed to the connection's request reader under the service's
// limits and a small budget, and every request read is served by the service's engine with
// its middleware, token check and a few routes. A refused request ends the input, as it ends
// a connection. Run by fuzz/run.sh; see HACKING.md.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/engine/request_reader.h"
#include "api/service.h"

namespace {

struct Target {
  conf::AppConf configuration;
  std::unique_ptr<api::Service> service;
  api::ServerOptions limits;
};

Target& TheTarget() {
  static Target* target = [] {
    auto* t = new Target;
    t->configuration.Name = "zarn";
    t->configuration.Jwt.Key = "fuzz-key";
    api::HttpOptions options;
    options.server.body_limit = 256 * 1024;
    options.static_folder = "/nonexistent-static-folder";
    t->limits = options.server;
    t->service = api::NewHttpService(t->configuration, nullptr, nullptr, options);
    api::ApiRouter router = t->service->NewApiRouter("/zarn");
    router.POST("/echo", [](api::Context& c, api::ApiSession&) -> api::Reply {
      return {c.Body(), {}};
    });
    router.GET("/item/:id", [](api::Context& c, api::ApiSession&) -> api::Reply {
      return {c.Param("id") + c.Query("page") + c.Cookie("dcsession").value_or(""), {}};
    });
    router.GETJWT("/me", [](api::Context&, api::ApiSession& s) -> api::Reply {
      return {*s.User, {}};
    });
    return t;
  }();
  return *target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's access lines and the printed lines of the routes would drown the fuzzer's.
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  TheTarget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Target& target = TheTarget();
  // Reads of 1 to 255 bytes, or everything at once for 0.
  const std::size_t read_size = data[0] == 0 ? size : data[0];
  ++data;
  --size;

  api::ByteBudget budget(1024 * 1024);
  api::RequestReader reader(target.limits.header_limit, target.limits.body_limit, budget);
  reader.Start();
  boost::system::error_code ec;
  while (true) {
    switch (reader.Parse(ec)) {
      case api::RequestReader::Progress::failed:
        if (api::RefusalStatus(ec) == 0) __builtin_trap();  // a read error without a client
        return 0;
      case api::RequestReader::Progress::head_read:
        (void)reader.ExpectsContinue();
        continue;
      case api::RequestReader::Progress::done: {
        auto [request, hold] = reader.Release();
        const api::Answer answer = target.service->Web.Serve(request, "127.0.0.1");
        if (answer.response.result_int() < 100) __builtin_trap();
        reader.Trim();
        reader.Start();
        continue;
      }
      case api::RequestReader::Progress::need_more: {
        if (size == 0) return 0;  // the client stopped sending
        const auto room = reader.Room();
        if (!room) return 0;  // past the budget: refused with 503
        const std::size_t n = std::min({size, read_size, room->size()});
        std::memcpy(room->data(), data, n);
        reader.Commit(n);
        data += n;
        size -= n;
        continue;
      }
    }
  }
}
