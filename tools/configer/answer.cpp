/*
 * Decodes the request body into a name, looks it up in the loaded values and returns at the first
 * step that fails, so a result is given only with 200.
 */
#include "answer.h"

#include "comm/json.h"
#include "comm/nats_bus.h"
#include "comm/print.h"

namespace configer {

comm::NatsResponse Answer(const ConfigValues& values, std::string_view body) {
  comm::ReqConfiger request;
  if (comm::Error err = comm::DecodeJson(body, request)) {
    return {400, "the request must be {\"Name\": \"<configuration name>\"}: " + err.Text(), ""};
  }
  const auto found = values.find(request.Name);
  if (found == values.end()) {
    return {404, comm::Sprintf("configuration %q not found", request.Name), ""};
  }
  return {200, "", comm::EncodeJson(found->second).first};
}

}  // namespace configer
