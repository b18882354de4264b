#pragma once
// What the repository hands back, written to clients as they are.
#include <cstdint>
#include <vector>

#include "doc/record.h"

namespace repo {

// One page of a paged search; the result of every list route.
struct PageResult {
  std::vector<doc::Document> List;  // never absent: an empty page is written as []
  std::int64_t Total = 0;           // matches regardless of paging (best effort)
  std::int64_t Page = 0;
  std::int64_t Size = 0;
};

constexpr auto FieldsOf(doc::Tag<PageResult>) {
  using doc::Field;
  return std::tuple{Field("list", &PageResult::List), Field("total", &PageResult::Total),
                    Field("page", &PageResult::Page), Field("size", &PageResult::Size)};
}

struct RepoUpdateResult {
  std::int64_t MatchedCount = 0;
  std::int64_t ModifiedCount = 0;
  std::int64_t UpsertedCount = 0;
  doc::Value UpsertedID;  // null: no operation upserts
};

constexpr auto FieldsOf(doc::Tag<RepoUpdateResult>) {
  using doc::Field;
  return std::tuple{Field("MatchedCount", &RepoUpdateResult::MatchedCount),
                    Field("ModifiedCount", &RepoUpdateResult::ModifiedCount),
                    Field("UpsertedCount", &RepoUpdateResult::UpsertedCount),
                    Field("UpsertedID", &RepoUpdateResult::UpsertedID)};
}

struct RepoDeleteResult {
  std::int64_t DeletedCount = 0;
};

constexpr auto FieldsOf(doc::Tag<RepoDeleteResult>) {
  return std::tuple{doc::Field("DeletedCount", &RepoDeleteResult::DeletedCount)};
}

}  // namespace repo
