#pragma once
// Whether the store answers now, asked on a connection of its own with a short time-out: the
// pool's clients wait for the store as long as its connection string says (30 s by default)
// and may all be taken, and a readiness check must answer at once. Callers that ask while a
// ping runs get that ping's outcome, so at most one probe connection is open at a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <mongoc/mongoc.h>

#include "comm/c_handle.h"
#include "comm/error.h"
#include "db/mongo.h"

namespace db {

class StoreProbe {
 public:
  // Reads the pool's connection string once, here; `timeout` bounds the connection, the
  // server's selection and the ping each.
  explicit StoreProbe(const MongoDB& store,
                      std::chrono::milliseconds timeout = std::chrono::seconds(1));

  // No error when the store answered a ping; else why not.
  comm::Error Ping();

 private:
  comm::Error PingOnce() const;

  std::unique_ptr<mongoc_uri_t, comm::CDeleter<mongoc_uri_destroy>> uri_;
  std::mutex mu_;
  std::condition_variable done_;
  bool running_ = false;      // guarded by mu_
  std::uint64_t rounds_ = 0;  // pings finished; guarded by mu_
  comm::Error last_;          // the last ping's outcome; guarded by mu_
};

}  // namespace db
