/*
 * Reads a driver cursor forward; since Next gives nullptr for both end and failure, callers check
 * Error afterwards, before Close.
 */
#include "db/mongo_cursor.h"

namespace db {

const bson_t* MongoCursor::Next() {
  const bson_t* doc = nullptr;
  if (!cursor_ || !mongoc_cursor_next(cursor_.get(), &doc)) return nullptr;
  return doc;
}

comm::Error MongoCursor::Error() const {
  bson_error_t error;
  if (cursor_ && mongoc_cursor_error(cursor_.get(), &error)) return StoreError(error);
  return {};
}

void MongoCursor::Close() {
  // The cursor uses the client, so it goes first.
  cursor_.reset();
  client_.reset();
}

}  // namespace db
