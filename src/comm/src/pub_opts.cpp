/*
 * Carries publish options between three forms: PubOpt values built by small factory functions,
 * one-key JSON objects, and the NATS client's jsPubOptions. The kKinds table drives both JSON
 * directions, so a kind is written and read under the same name and value type. The switch in
 * ToJsPubOptions does not use that table, so a new kind needs an entry in both.
 */
#include "comm/pub_opts.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "json_fields.h"

namespace comm {
namespace {

struct KindName {
  PubOpt::Kind kind;
  std::string_view name;
  bool text;  // a string; else an unsigned integer
};

// The text flag must agree with the field that the kind's factory function fills, or the JSON
// would carry the empty one.
constexpr KindName kKinds[] = {
    {PubOpt::Kind::kMsgId, "MsgId", true},
    {PubOpt::Kind::kExpectStream, "ExpectStream", true},
    {PubOpt::Kind::kExpectLastMsgId, "ExpectLastMsgId", true},
    {PubOpt::Kind::kExpectLastSequence, "ExpectLastSequence", false},
    {PubOpt::Kind::kExpectLastSequencePerSubject, "ExpectLastSequencePerSubject", false},
    {PubOpt::Kind::kAckWait, "AckWait", false},
};

const KindName& NameOf(PubOpt::Kind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k;
  }
  throw std::invalid_argument("unknown publish option kind");
}

}  // namespace

PubOpt MsgId(std::string id) { return {PubOpt::Kind::kMsgId, std::move(id), 0}; }
PubOpt ExpectStream(std::string stream) { return {PubOpt::Kind::kExpectStream, std::move(stream), 0}; }
PubOpt ExpectLastMsgId(std::string id) { return {PubOpt::Kind::kExpectLastMsgId, std::move(id), 0}; }
PubOpt ExpectLastSequence(std::uint64_t sequence) {
  return {PubOpt::Kind::kExpectLastSequence, {}, sequence};
}
PubOpt ExpectLastSequencePerSubject(std::uint64_t sequence) {
  return {PubOpt::Kind::kExpectLastSequencePerSubject, {}, sequence};
}
// A negative wait is raised to 0 before the cast, since -1 ns would otherwise turn into
// 18446744073709551615.
PubOpt AckWait(std::chrono::nanoseconds wait) {
  return {PubOpt::Kind::kAckWait, {}, static_cast<std::uint64_t>(std::max<std::int64_t>(0, wait.count()))};
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PubOpt& opt) {
  const KindName& k = NameOf(opt.kind);
  boost::json::object o;
  if (k.text) {
    o[k.name] = opt.text;
  } else {
    o[k.name] = opt.number;
  }
  out = std::move(o);
}

// Expects an object such as {"AckWait": 1500000}. Any other number of keys or an unknown key
// throws, and so does value_to on a value of the wrong type.
PubOpt tag_invoke(boost::json::value_to_tag<PubOpt>, const boost::json::value& in) {
  const boost::json::object& o = ObjectOf(in, "a publish option");
  if (o.size() != 1) throw std::invalid_argument("a publish option has exactly one key");
  const auto& [key, value] = *o.begin();
  for (const KindName& k : kKinds) {
    if (k.name != key) continue;
    PubOpt opt;
    opt.kind = k.kind;
    if (k.text) {
      opt.text = boost::json::value_to<std::string>(value);
    } else {
      opt.number = boost::json::value_to<std::uint64_t>(value);
    }
    return opt;
  }
  throw std::invalid_argument("unknown publish option \"" + std::string(key) + "\"");
}

// The result borrows the text of opts through c_str(), so opts must outlive its use. When a kind
// occurs twice, the later one wins.
std::pair<jsPubOptions, Error> ToJsPubOptions(const std::vector<PubOpt>& opts) {
  jsPubOptions out;
  jsPubOptions_Init(&out);
  for (const PubOpt& opt : opts) {
    switch (opt.kind) {
      case PubOpt::Kind::kMsgId: out.MsgId = opt.text.c_str(); break;
      case PubOpt::Kind::kExpectStream: out.ExpectStream = opt.text.c_str(); break;
      case PubOpt::Kind::kExpectLastMsgId: out.ExpectLastMsgId = opt.text.c_str(); break;
      case PubOpt::Kind::kExpectLastSequence:
        // Zero in this field means no expectation to the client, so it is refused here instead of
        // being silently dropped.
        if (opt.number == 0) {
          return {out, Error("ExpectLastSequence 0 (an empty stream) is not supported")};
        }
        out.ExpectLastSeq = opt.number;
        break;
      case PubOpt::Kind::kExpectLastSequencePerSubject:
        out.ExpectLastSubjectSeq = opt.number;
        // The client takes "no message on this subject yet" as a flag: 0 sets ExpectNoMessage,
        // while 7 sets the sequence and clears the flag.
        out.ExpectNoMessage = opt.number == 0;
        break;
      // The number is in nanoseconds and is rounded up: 1,500,000 gives 1 + 1 = 2 ms, and
      // 2,000,000 gives exactly 2.
      case PubOpt::Kind::kAckWait:
        // The client waits in whole milliseconds; a wait shorter than one still waits one.
        out.MaxWait = static_cast<std::int64_t>(
            std::min<std::uint64_t>(opt.number / 1'000'000 + (opt.number % 1'000'000 != 0),
                                    std::numeric_limits<std::int64_t>::max()));
        break;
    }
  }
  return {out, Error()};
}

}  // namespace comm
