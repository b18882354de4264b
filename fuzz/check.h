#pragma once
// The property checks of the fuzz targets. A property that does not hold prints what was seen
// and stops the run, so that libFuzzer keeps the input as crash-* and reports it.
#include <string_view>

#include "comm/print.h"

namespace fuzzcheck {

template <typename... Seen>
void Require(bool holds, std::string_view property, const Seen&... seen) {
  if (holds) return;
  comm::Println("property broken:", property, "|", seen...);
  __builtin_trap();
}

}  // namespace fuzzcheck
