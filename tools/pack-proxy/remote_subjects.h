#pragma once
// What a pack's callers may name on the shared remote bus. The remote bus serves every pack,
// so a caller must not reach the server's own services through the proxy (JetStream's API
// under "$JS.", which deletes streams; the system account under "$SYS."), other clients'
// replies ("_INBOX."), nor capture other traffic with a wildcard.
#include <string_view>

#include "comm/error.h"

namespace pack_proxy {

// A subject to publish on or to call: tokens separated by ".", none empty, none "*" or ">",
// no white space or control characters, not beginning with "$" or "_INBOX.".
comm::Error CheckRemoteSubject(std::string_view subject);

// A stream-and-topic text ("stream#topic[#queue]") whose topic passes CheckRemoteSubject and
// whose stream and consumer names are names JetStream takes: not empty, without ".", "*", ">",
// "/", "\" and white space.
comm::Error CheckRemoteStreamAndTopic(std::string_view text);

}  // namespace pack_proxy
