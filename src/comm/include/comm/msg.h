#pragma once
// A message received from the bus, as callbacks see it: subject, reply subject, body, and the
// acknowledgement operations. A message of a JetStream consumer uses the client's own calls;
// a plain request has no consumer behind it, so its acknowledgements are the same protocol
// bodies ("+ACK", "-NAK", "+TERM") published to its reply subject, where a requester sees them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "comm/error.h"
#include "comm/nats_handles.h"

namespace comm {

struct SequencePair {
  std::uint64_t Consumer = 0;
  std::uint64_t Stream = 0;
};

// JetStream's delivery data of a consumer's message.
struct MsgMetadata {
  SequencePair Sequence;
  std::uint64_t NumDelivered = 0;
  std::uint64_t NumPending = 0;
  std::int64_t Timestamp = 0;  // nanoseconds since 1970 UTC
  std::string Stream;
  std::string Consumer;
  std::string Domain;
};

class Msg {
 public:
  enum class Source { kPlain, kJetStream };

  // Takes `msg`; `nc` is the connection it came on, used to answer it.
  Msg(NatsMsgPtr msg, natsConnection* nc, Source source)
      : msg_(std::move(msg)), nc_(nc), source_(source) {}

  std::string_view Subject() const;
  std::string_view Reply() const;
  std::string_view Data() const;
  bool FromJetStream() const { return source_ == Source::kJetStream; }
  // The server's answer to a request that no subscriber of its subject took.
  bool IsNoResponders() const;

  // Publishes `body` to the reply subject.
  Error Respond(std::string_view body) const;
  Error Ack();
  Error Nak();
  Error Term();
  std::pair<MsgMetadata, Error> Metadata() const;

 private:
  Error Acknowledge(std::string_view body, natsStatus (*jetstream_call)(natsMsg*, jsOptions*));
  NatsMsgPtr msg_;
  natsConnection* nc_;
  Source source_;
};

}  // namespace comm
