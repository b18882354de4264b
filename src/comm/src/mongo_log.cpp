/*
 * Routes the MongoDB driver's log messages to a sink, with remembered secrets masked, leaving out
 * debug and trace messages and those from threads holding a QuietDriverLog.
 */
#include "comm/mongo_log.h"

#include "comm/mask.h"
#include "comm/print.h"
#include "driver_log_quiet.h"

namespace comm {
namespace {

MongoLogSink& Sink() {
  static auto* sink = new MongoLogSink();  // never destroyed: driver threads log until the end
  return *sink;
}

void Handle(mongoc_log_level_t level, const char* domain, const char* message, void*) {
  if (level == MONGOC_LOG_LEVEL_DEBUG || level == MONGOC_LOG_LEVEL_TRACE) return;
  if (QuietDriverLog::Active()) return;
  Sink()(level, MaskMongoSecrets(Sprint("mongo driver ", domain, ": ", message)));
}

}  // namespace

void SetMongoLogSink(MongoLogSink sink) {
  // Stored before the handler is registered, because Handle calls whatever Sink() holds.
  Sink() = std::move(sink);
  mongoc_log_set_handler(Handle, nullptr);
}

}  // namespace comm
