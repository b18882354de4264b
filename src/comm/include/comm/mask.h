#pragma once
// Connection strings shown to operators must not carry their secrets.
#include <string>
#include <string_view>

namespace comm {

// The URL (or comma-separated list of URLs) with every password replaced by "xxxxx":
// "nats://user:secret@host:4222" gives "nats://user:xxxxx@host:4222". A NATS URL whose
// user part stands alone ("nats://s3cr3t@host") carries a token there, which is masked the
// same way. Everything else is kept as it stands.
std::string MaskUrlPassword(std::string_view url);

}  // namespace comm
