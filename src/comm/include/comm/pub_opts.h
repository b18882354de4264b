#pragma once
// JetStream publish options as values that travel: a pushed pack message carries its options
// to the pack proxy, which applies them when it publishes into the remote stream.
//
// Wire form: a JSON array with one object per option, each object holding exactly one key,
// the option's name; later options replace earlier ones of the same name, the way a list of
// client options is applied:
//
//   [{"MsgId":"order-17"},                  message id, for the stream's duplicate window
//    {"ExpectStream":"orders"},             refused unless the subject is stored in this stream
//    {"ExpectLastMsgId":"order-16"},        refused unless the stream's last message has this id
//    {"ExpectLastSequence":41},             refused unless the stream's last sequence is this
//    {"ExpectLastSequencePerSubject":3},    the same for the last message of the subject;
//                                           0: refused unless the subject has no message yet
//    {"AckWait":2000000000}]                how long the publisher waits for the stream's
//                                           acknowledgement, in nanoseconds (integer)
//
// Sequences are unsigned integers, texts are strings. An option of another name or type does
// not decode, so that no expectation is ever dropped on the way.
#include <nats/nats.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/error.h"

namespace comm {

struct PubOpt {
  enum class Kind {
    kMsgId,
    kExpectStream,
    kExpectLastMsgId,
    kExpectLastSequence,
    kExpectLastSequencePerSubject,
    kAckWait,
  };
  Kind kind = Kind::kMsgId;
  std::string text;          // kMsgId, kExpectStream, kExpectLastMsgId
  std::uint64_t number = 0;  // the sequences; kAckWait in nanoseconds

  bool operator==(const PubOpt&) const = default;
};

PubOpt MsgId(std::string id);
PubOpt ExpectStream(std::string stream);
PubOpt ExpectLastMsgId(std::string id);
PubOpt ExpectLastSequence(std::uint64_t sequence);
PubOpt ExpectLastSequencePerSubject(std::uint64_t sequence);
PubOpt AckWait(std::chrono::nanoseconds wait);

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PubOpt& opt);
PubOpt tag_invoke(boost::json::value_to_tag<PubOpt>, const boost::json::value& in);

// The client's options for `opts`; the texts point into `opts`, which must outlive the result.
// ExpectLastSequence 0 (an empty stream) has no form in the client's options and is refused
// rather than dropped.
std::pair<jsPubOptions, Error> ToJsPubOptions(const std::vector<PubOpt>& opts);

}  // namespace comm
