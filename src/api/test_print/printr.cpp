/*
 * The identifiers go to comm::Println, not into the reply, which carries just an empty string and
 * no error.
 */
#include "api/test_print/printr.h"

#include "comm/print.h"
#include "doc/object_id.h"

namespace api {
namespace {

void PrintFreshIds() {
  for (int i = 0; i < 5; ++i) comm::Println(doc::ObjectId::Generate().Hex());
}

}  // namespace

Reply Printr(Context&, ApiSession&) {
  PrintFreshIds();
  comm::Println(std::string(42, '-'));
  PrintFreshIds();
  return {std::string(), {}};
}

}  // namespace api
