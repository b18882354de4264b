#pragma once
// The service uses the platform library's error value, so errors cross between the two
// unchanged.
#include "comm/error.h"

namespace zarn {
using Error = comm::Error;
}  // namespace zarn
