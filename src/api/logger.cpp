#include "api/logger.h"

#include "api/engine/text.h"
#include "comm/print.h"

namespace api {

HandlerFunc Logger() {
  return [](Context& c) {
    c.Next();
    // The path is decoded: a %0A in the request would otherwise end the line.
    comm::Println(PadLeft(c.ClientIP(), 15) + "=> " + comm::Escaped(c.Path()));
  };
}

}  // namespace api
