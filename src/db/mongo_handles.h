#pragma once
// Owning forms of the driver's handles, and the driver's error as the service's error value.
// Nothing above this folder sees a mongoc handle or a bson_error_t.
#include <mongoc/mongoc.h>

#include <memory>

#include "comm/error.h"
#include "comm/mask.h"

namespace db {

struct CollectionDeleter {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorDeleter {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};

using CollectionPtr = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorDeleter>;

// The store's own message, with the connection string's secrets masked: it may name a host
// made of the tail of a password that holds an unescaped "@".
inline comm::Error StoreError(const bson_error_t& error) {
  return comm::Error(comm::MaskMongoSecrets(error.message));
}

}  // namespace db
