#pragma once
// Connection strings shown to operators must not carry their secrets. Each kind is masked the
// way its client reads it, so that what the client sends as a password is what is hidden.
#include <string>
#include <string_view>

namespace comm {

// A NATS server URL with its password replaced by "xxxxx": "nats://user:secret@host:4222"
// gives "nats://user:xxxxx@host:4222". The NATS C client takes everything before the URL's
// last "@" as the user-info and splits it at its first ":", so a password may hold "@", "/",
// "?", "#", "," or ":". A user-info without a password is a token ("nats://s3cr3t@host") and
// is masked whole. Also used for other addresses that may carry user-info.
std::string MaskUrlPassword(std::string_view url);

// A MongoDB connection string with the password that the MongoDB driver reads from it
// replaced by "xxxxx". An unescaped "@" in a password makes the driver take the rest of the
// password for a host; that rest is masked too. A string the driver refuses is masked from
// the user name's ":" to its last "@".
std::string MaskMongoUri(std::string_view uri);

// The driver writes about the strings it was given (log messages, errors naming a host that
// holds the tail of a password, or quoting a password it refuses). RememberMongoSecrets keeps
// the secret parts of a string about to be given to the driver, for the life of the process;
// MaskMongoSecrets replaces each of them in a driver's text by "xxxxx", in any letter case.
void RememberMongoSecrets(std::string_view uri);
std::string MaskMongoSecrets(std::string_view text);

}  // namespace comm
