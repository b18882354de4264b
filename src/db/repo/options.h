#pragma once
// The option records of the repository operations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doc/value.h"

namespace repo {

// Conditions, sort orders and update values: keys to values, kept in the order they
// were set (which a sort order needs).
using Map = doc::Document;

// Options of the single-document searches.
struct DocSearchOptions {
  std::string Db;  // empty: the default database
  std::string CollectName;
  Map Query;
  std::vector<std::string> Project;  // empty: whole documents
  Map Sort;                          // carried, not applied: the store picks among matches
};

// Options of the multi-document searches.
struct PageSearchOptions {
  std::string Db;  // empty: the default database
  std::string CollectName;
  std::int64_t Page = 0;  // counted from 1
  std::int64_t Size = 0;  // 0 or less: no paging, every match
  Map Query;
  std::vector<std::string> Project;  // empty: whole documents
  std::optional<Map> Sort;           // absent: store order
};

// Options of the update of one array element through a positional path.
struct ArrayOneUpdateOption {
  Map Query;  // further conditions, typically on an element ("products.id")
  Map Set;    // paths and values, typically positional ("products.$.status")
  std::string CollectName;  // always in the default database
  std::string Id;           // hex form of the document's _id
};

}  // namespace repo
