#pragma once
// The database handle: one per process, shared by every request. It holds the client pool,
// the default database and the cache of further databases opened by name.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "comm/mongo_pool.h"
#include "db/mongo_collection.h"

namespace db {

// A database on the shared pool; opening one makes no request to the server.
class MongoDatabase {
 public:
  MongoDatabase(comm::MongoClientPool pool, std::string name)
      : pool_(std::move(pool)), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  MongoCollection Collection(std::string_view name) const {
    return MongoCollection(pool_, name_, std::string(name));
  }

 private:
  comm::MongoClientPool pool_;
  std::string name_;
};

// Databases opened by name. Whichever request first names a database adds it while others
// run, so every look-up and insertion holds the mutex; entries are never removed.
class DatabaseCache {
 public:
  // The cached database `name`, opened on `pool` and kept when it is not there yet.
  MongoDatabase GetOrCreate(const comm::MongoClientPool& pool, std::string_view name);
  bool Contains(std::string_view name) const;
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, MongoDatabase, std::less<>> databases_;  // guarded by mu_
};

class MongoDB {
 public:
  MongoDB(comm::MongoClientPool client, std::string default_database)
      : Client(std::move(client)), Database(Client, std::move(default_database)) {}
  MongoDB(const MongoDB&) = delete;
  MongoDB& operator=(const MongoDB&) = delete;

  // The collection `name` of the default database.
  MongoCollection GetCollection(std::string_view name) const { return Database.Collection(name); }
  // The collection `name` of `dbname`, or of the default database when `dbname` is empty.
  MongoCollection GetDbCollection(std::string_view dbname, std::string_view name);
  MongoDatabase GetOrCreateDatabase(std::string_view name) {
    return Databases.GetOrCreate(Client, name);
  }
  // Makes the client pool hold at least `clients` clients (more when its connection string
  // asks for more), so that as many concurrent operations never wait for a client. The HTTP
  // service calls it with its number of handler slots.
  void KeepClientsFor(std::uint32_t clients);
  // The most clients the pool holds.
  std::uint32_t MaxClients() const { return max_clients_; }

  const comm::MongoClientPool Client;  // safe for concurrent use
  const MongoDatabase Database;        // the default database
  DatabaseCache Databases;

 private:
  std::uint32_t max_clients_ = 0;  // 0 until KeepClientsFor runs
};

}  // namespace db
