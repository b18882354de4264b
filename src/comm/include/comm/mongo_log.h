#pragma once
// The MongoDB driver's own messages. Left alone, the driver writes them to standard output
// through stdio buffers (cut off when the process ends): debug lines twice a second while a
// server is unreachable, naming hosts that may hold the tail of a password. A program routes
// them once, before it first uses the driver: messages at info level and above reach the sink
// with the secrets of the connection strings in use masked (comm/mask.h); debug and trace
// messages are dropped.
#include <mongoc/mongoc.h>

#include <functional>
#include <string_view>

namespace comm {

using MongoLogSink = std::function<void(mongoc_log_level_t level, std::string_view message)>;

void SetMongoLogSink(MongoLogSink sink);

}  // namespace comm
