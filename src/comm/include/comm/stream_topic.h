#pragma once
// The stream-and-topic text that names a stream, its subject and a durable consumer:
// "stream#topic" or "stream#topic#queue".
#include <string>
#include <string_view>
#include <utility>

#include "comm/error.h"

namespace comm {

struct StreamTopic {
  std::string Stream;
  std::string Topic;
  std::string Queue;  // the third field, or the name derived from Topic
};

// The consumer name for a subject without one: "." replaced by "-", then "-queue"
// ("a.b.c" gives "a-b-c-queue").
std::string QueueNameOf(std::string_view topic);

// The first two fields must be present and not empty; fields after the third are ignored,
// and an empty third field counts as absent (a durable consumer needs a name).
std::pair<StreamTopic, Error> ParseStreamAndTopic(std::string_view text);

// "pack message Subject <text> has registered": a registration that exists already.
Error RegisteredError(std::string_view streamAndTopic);

}  // namespace comm
