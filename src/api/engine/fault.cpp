#include "api/engine/fault.h"

#include <sstream>

namespace api {
std::string TraceText(const boost::stacktrace::stacktrace& trace) {
  std::ostringstream out;
  out << trace;
  return out.str();
}

FaultInfo CurrentFault() {
  try {
    throw;
  } catch (const Fault& fault) {
    return {fault.what(), true, fault.trace()};
  } catch (const std::exception& e) {
    // The thrower's frames are gone by now; the catching stack still shows the request.
    return {e.what(), false, boost::stacktrace::stacktrace()};
  } catch (...) {
    return {"unknown fault", false, boost::stacktrace::stacktrace()};
  }
}

}  // namespace api
