#pragma once
// The documents of one find, read one by one. The cursor holds a client of the pool until it
// is closed or goes, so a caller that needs another request meanwhile closes it first.
#include <bson/bson.h>

#include <memory>

#include "comm/error.h"
#include "comm/mongo_pool.h"
#include "db/mongo_handles.h"

namespace db {

class MongoCursor {
 public:
  MongoCursor(std::unique_ptr<comm::PooledMongoClient> client, CursorPtr cursor)
      : client_(std::move(client)), cursor_(std::move(cursor)) {}
  MongoCursor(MongoCursor&&) = default;
  MongoCursor& operator=(MongoCursor&&) = default;

  // The next document, valid until the next call; nullptr at the end or on a failure.
  const bson_t* Next();
  // The failure that ended the cursor, if any.
  comm::Error Error() const;
  // Gives the client back to the pool now.
  void Close();

 private:
  // Declared in this order so that they go in the reverse one: cursor, then client.
  std::unique_ptr<comm::PooledMongoClient> client_;
  CursorPtr cursor_;
};

}  // namespace db
