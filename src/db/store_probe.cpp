#include "db/store_probe.h"

#include "db/mongo_handles.h"
#include "doc/bson.h"

namespace db {

StoreProbe::StoreProbe(const MongoDB& store, std::chrono::milliseconds timeout) {
  {
    const comm::PooledMongoClient client(store.Client);
    uri_.reset(mongoc_uri_copy(mongoc_client_get_uri(client.get())));
  }
  const auto ms = static_cast<std::int32_t>(timeout.count());
  mongoc_uri_set_option_as_int32(uri_.get(), MONGOC_URI_CONNECTTIMEOUTMS, ms);
  mongoc_uri_set_option_as_int32(uri_.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, ms);
  mongoc_uri_set_option_as_int32(uri_.get(), MONGOC_URI_SOCKETTIMEOUTMS, ms);
}

comm::Error StoreProbe::Ping() {
  std::unique_lock lock(mu_);
  if (running_) {
    const std::uint64_t round = rounds_;
    done_.wait(lock, [&] { return rounds_ != round; });
    return last_;
  }
  running_ = true;
  lock.unlock();
  comm::Error outcome = PingOnce();
  lock.lock();
  last_ = outcome;
  running_ = false;
  ++rounds_;
  done_.notify_all();
  return outcome;
}

comm::Error StoreProbe::PingOnce() const {
  // A client of its own each time: a single client that failed once waits five seconds
  // before it tries the server again, and the store may be back by the next probe.
  bson_error_t error;
  const std::unique_ptr<mongoc_client_t, comm::CDeleter<mongoc_client_destroy>> client(
      mongoc_client_new_from_uri_with_error(uri_.get(), &error));
  if (!client) return StoreError(error);
  mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
  doc::ScopedBson ping;
  BSON_APPEND_INT32(ping.get(), "ping", 1);
  doc::ScopedBson reply;
  if (!mongoc_client_command_simple(client.get(), "admin", ping.get(), nullptr, reply.get(),
                                    &error)) {
    return StoreError(error);
  }
  return comm::Error();
}

}  // namespace db
