#pragma once
// How each operation copies the caller's conditions into the store request. The caller's map
// is never changed; every value not dropped goes on unchanged, so query operators such as
// {"$lte": date-time} work.
#include <string>
#include <vector>

#include "db/repo/options.h"
#include "doc/bson.h"

namespace repo {

struct ConditionRule {
  bool drop_empty_text;  // entries whose value is ""
  bool drop_null;        // entries whose value is null
  bool convert_id_text;  // a text "_id" becomes an object identifier (malformed: the zero one)
};

// The single-document searches: nothing dropped, a text _id converted.
inline constexpr ConditionRule kSearchOneRule{false, false, true};
// The paged search: "" and null dropped; a text _id stays text and matches no identifier.
inline constexpr ConditionRule kPageRule{true, true, false};
// The count and the list search: only "" dropped; null matches a null or missing field.
inline constexpr ConditionRule kCountRule{true, false, false};

doc::BsonPtr BuildConditions(const Map& query, const ConditionRule& rule);

// {name: 1, ...} for each listed field; the store adds _id by itself.
void AppendProjection(bson_t* options, const std::vector<std::string>& fields);

}  // namespace repo
