#pragma once
// The pack proxy's side of pack messages (comm/pack.h): what a proxy that joins a pack's local
// bus to the remote bus does on the remote bus for the pack's requests.
#include <cstdint>
#include <string>
#include <utility>

#include "comm/error.h"
#include "comm/nats_bus.h"
#include "comm/pack.h"

namespace comm {

// Registers on `remote` a stream watcher for req.Subject ("stream#topic[#queue]") whose
// messages are forwarded, one at a time, to the puller on `local`: each is sent by RequestApi to
// req.SubjectCallBack as a Base64 JSON string, within the acknowledgement wait of
// req.AckWaitMinute minutes (at least 0.1), and acknowledged on the remote stream only when the
// puller answers CanAck true; otherwise it comes back after the wait. The watcher starts at once
// and again after each reconnection of `remote`, whose Run must have begun ("remote bus is not
// running" otherwise). A second identical registration is refused. `local` must outlive
// `remote`'s watchers.
Error CreateRemotePackMessageWatcher(NatsBus& remote, const ReqPullPackMessageApi& req,
                                     NatsBus& local);

// The stream's acknowledgement of a published message.
struct PackPubAck {
  std::string Stream;
  std::uint64_t Sequence = 0;
  bool Duplicate = false;  // a message id the stream had seen: stored once, not again
};
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PackPubAck& a);

// Publishes req.Payload's JSON on the topic of req.Subject with req.PubOpts, making the stream
// as PushMessage does when it is missing, and waits for the stream's acknowledgement, so that
// a refused expectation comes back as the error.
std::pair<PackPubAck, Error> PublishPackMessage(NatsBus& remote, const ReqStreamApi& req);

}  // namespace comm
