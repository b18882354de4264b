/*
 * Splits "stream#topic#queue" texts into their parts and derives a queue name when none is given.
 */
#include "comm/stream_topic.h"

#include <vector>

namespace comm {

// Dots are replaced because a consumer name may not contain them: "orders.new" gives
// "orders-new-queue".
std::string QueueNameOf(std::string_view topic) {
  std::string name(topic);
  for (char& c : name) {
    if (c == '.') c = '-';
  }
  return name + "-queue";
}

std::pair<StreamTopic, Error> ParseStreamAndTopic(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto sep = text.find('#');
    fields.push_back(text.substr(0, sep));
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  // Stream and topic are required, so "a" and "a#" fail. Fields after the third are ignored.
  if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) {
    return {{}, Error("streamAndTopic should like stream#topic")};
  }
  StreamTopic out{std::string(fields[0]), std::string(fields[1]), {}};
  // "s#a.b" and "s#a.b#" both get the queue "a-b-queue", while "s#a.b#q" gets "q".
  out.Queue = fields.size() > 2 && !fields[2].empty() ? std::string(fields[2])
                                                       : QueueNameOf(out.Topic);
  return {std::move(out), Error()};
}

Error RegisteredError(std::string_view streamAndTopic) {
  return Error("pack message Subject " + std::string(streamAndTopic) + " has registered");
}

}  // namespace comm
