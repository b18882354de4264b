/*
 * Runs the loop again after each escaped exception and leaves only when a run returns normally.
 */
#include "api/engine/event_loop.h"

#include <boost/asio/executor_work_guard.hpp>

#include "api/engine/fault.h"
#include "log/log.h"

namespace api {

void RunGuarded(boost::asio::io_context& io, std::string_view name) {
  // Keeps run() from returning while the loop merely has nothing to do.
  const auto keep_running = boost::asio::make_work_guard(io);
  while (true) {
    try {
      io.run();
      return;
    } catch (...) {
      const FaultInfo fault = CurrentFault();
      logging::Errorf("%s: uncaught %s\n%s", name, fault.text, TraceText(fault.trace));
    }
  }
}

}  // namespace api
