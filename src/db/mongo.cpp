#include "db/mongo.h"

namespace db {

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

}  // namespace db
