#include "comm/config_mongo.h"

#include <cstdlib>

#include "comm/mask.h"
#include "comm/nats_bus.h"
#include "comm/panic.h"
#include "comm/print.h"

namespace comm {
namespace {

// A document on the stack, destroyed with the object.
class StackBson {
 public:
  StackBson() { bson_init(&doc_); }
  ~StackBson() { bson_destroy(&doc_); }
  StackBson(const StackBson&) = delete;
  StackBson& operator=(const StackBson&) = delete;
  bson_t* get() { return &doc_; }

 private:
  bson_t doc_;
};

// The driver's message may name a host made of a password's tail, or quote a password.
Error DriverError(std::string_view what, const bson_error_t& error) {
  return Error(Sprint("mongo ", what, ": ", MaskMongoSecrets(error.message)));
}

// The database name, or empty when the string does not have one in the expected place.
std::string DatabaseOf(std::string_view uri) {
  const auto slash = uri.rfind('/');
  const auto question = uri.rfind('?');
  if (slash == std::string_view::npos || question == std::string_view::npos || question < slash) {
    return std::string();
  }
  return std::string(uri.substr(slash + 1, question - slash - 1));
}

// A malformed string is returned; a driver failure is raised.
std::pair<MongoDB, Error> createMongo(const std::string& uri) {
  RememberMongoSecrets(uri);
  // Found in the string as it is shown, so that a "/" or "?" inside the password never
  // makes part of the password the database name (and a printed one).
  const std::string database = DatabaseOf(MaskMongoUri(uri));
  Println("mongo-format database => ", database);
  if (database.empty()) {
    return {MongoDB{}, Error("config is not format of "
                             "mongodb://username:password@127.0.0.1:27017/database"
                             "?authSource=admin")};
  }
  mongoc_init();  // once per process; later calls do nothing
  bson_error_t error;
  const std::unique_ptr<mongoc_uri_t, CDeleter<mongoc_uri_destroy>> parsed(
      mongoc_uri_new_with_error(uri.c_str(), &error));
  if (!parsed) throw Panic(DriverError("connection string", error));
  MongoClientPool pool = NewMongoClientPool(parsed.get());
  if (!pool) throw Panic(Error("mongo: the client pool could not be made"));
  {
    const PooledMongoClient client(pool);
    StackBson ping;
    BSON_APPEND_INT32(ping.get(), "ping", 1);
    StackBson reply;
    const bool ok = mongoc_client_command_simple(client.get(), "admin", ping.get(),
                                                 mongoc_client_get_read_prefs(client.get()),
                                                 reply.get(), &error);
    if (!ok) throw Panic(DriverError("ping", error));
  }
  return {MongoDB{std::move(pool), database}, Error()};
}

std::pair<MongoDB, Error> FromConfigString(std::pair<std::string, Error> configured) {
  auto [uri, err] = std::move(configured);
  if (err) return {MongoDB{}, err};
  if (const char* env = std::getenv("MONGO"); env != nullptr && *env != '\0') uri = env;
  Println("config mongodns => ", MaskMongoUri(uri));
  Println("env mongodns => ", MaskMongoUri(uri));
  return createMongo(uri);
}

}  // namespace

PooledCollection::PooledCollection(const MongoClientPool& pool, const std::string& database,
                                   std::string_view name)
    : client_(std::make_unique<PooledMongoClient>(pool)),
      collection_(mongoc_client_get_collection(client_->get(), database.c_str(),
                                               std::string(name).c_str())) {}

std::pair<MongoDB, Error> NewMongoDBFromConfig(NatsBus& bus, std::string_view name) {
  return FromConfigString(bus.RequestConfig(name));
}

std::pair<MongoDB, Error> NewMongoDBFromConfigDev(NatsBus& bus, std::string_view name) {
  return FromConfigString(bus.RequestConfigDev(name));
}

}  // namespace comm
