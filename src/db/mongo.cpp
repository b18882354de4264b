#include "db/mongo.h"

#include <algorithm>

namespace db {
namespace {

// The pool's size when its connection string does not set maxPoolSize.
constexpr std::uint32_t kDriverPoolSize = 100;

}  // namespace

MongoDatabase DatabaseCache::GetOrCreate(const comm::MongoClientPool& pool, std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = databases_.find(name);
  if (it == databases_.end()) {
    it = databases_.emplace(std::string(name), MongoDatabase(pool, std::string(name))).first;
  }
  return it->second;
}

bool DatabaseCache::Contains(std::string_view name) const {
  std::lock_guard lock(mu_);
  return databases_.find(name) != databases_.end();
}

std::size_t DatabaseCache::size() const {
  std::lock_guard lock(mu_);
  return databases_.size();
}

MongoCollection MongoDB::GetDbCollection(std::string_view dbname, std::string_view name) {
  if (dbname.empty()) return GetCollection(name);
  return GetOrCreateDatabase(dbname).Collection(name);
}

void MongoDB::KeepClientsFor(std::uint32_t clients) {
  // The pool says nothing of its size; its clients carry the connection string it was made
  // from, whose maxPoolSize (the driver's default when absent) set it.
  std::uint32_t configured = 0;
  {
    const comm::PooledMongoClient client(Client);
    const std::int32_t size = mongoc_uri_get_option_as_int32(
        mongoc_client_get_uri(client.get()), MONGOC_URI_MAXPOOLSIZE, kDriverPoolSize);
    configured = size > 0 ? static_cast<std::uint32_t>(size) : kDriverPoolSize;
  }
  max_clients_ = std::max(configured, clients);
  mongoc_client_pool_max_size(Client.get(), max_clients_);
}

}  // namespace db
