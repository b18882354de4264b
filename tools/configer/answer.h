#pragma once
// The configuration service's answer to one request, in the bus's reply envelope.
#include <string_view>

#include "comm/registrations.h"
#include "config_values.h"

namespace configer {

// {"Name": "..."} gets ErrorNo 200 with the value encoded as a JSON string in Result; an
// unknown name gets 404, and a body of another form 400, each with a description.
comm::NatsResponse Answer(const ConfigValues& values, std::string_view body);

}  // namespace configer
