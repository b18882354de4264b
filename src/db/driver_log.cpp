/*
 * Forwards the MongoDB driver's messages to the service log through a sink that translates their
 * levels.
 */
#include "db/driver_log.h"

#include <source_location>

#include "comm/mongo_log.h"
#include "log/logger.h"

namespace db {
namespace {

logging::Level LevelOf(mongoc_log_level_t level) {
  switch (level) {
    case MONGOC_LOG_LEVEL_ERROR:
    case MONGOC_LOG_LEVEL_CRITICAL:
      return logging::Level::Error;
    case MONGOC_LOG_LEVEL_WARNING:
      return logging::Level::Warn;
    default:
      return logging::Level::Info;
  }
}

}  // namespace

void SendDriverLogToServiceLog() {
  comm::SetMongoLogSink([](mongoc_log_level_t level, std::string_view message) {
    // The logger is fetched for each message, so one installed after this registration is used
    // too.
    logging::CurrentLogger()->Write(LevelOf(level), message, std::source_location::current());
  });
}

}  // namespace db
