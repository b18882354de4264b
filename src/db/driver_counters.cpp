#include "db/driver_counters.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace db {

void ForgetDriverCounterFile() {
  const std::string name = "/mongoc-" + std::to_string(::getpid());
  ::shm_unlink(name.c_str());  // absent when the driver was built or run without counters
}

}  // namespace db
