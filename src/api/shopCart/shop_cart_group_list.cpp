// The caller's cart grouped by supplier, each group with the supplier's record.
#include "api/shopCart/shop_cart.h"
#include "db/model/collections.h"
#include "db/repo/repo.h"

namespace api {

namespace {

// The caller's lines, one group per supplier: {"supplyId": ..., "products": [line, ...]}.
doc::BsonPtr GroupBySupplier(const doc::ObjectId& caller) {
  using doc::Document;
  return doc::ToBson(Document{
      {"pipeline",
       doc::Array{
           Document{{"$match", Document{{"userId", caller}}}},
           Document{{"$group",
                     Document{{"_id", "$supplyId"}, {"products", Document{{"$push", "$$ROOT"}}}}}},
           Document{{"$project", Document{{"_id", 0}, {"supplyId", "$_id"}, {"products", 1}}}},
       }}});
}

}  // namespace

Reply shopCartGroupList(Context&, ApiSession& s) {
  const repo::RepoSession session = s.CreateRepoCtx();
  db::MongoCursor cursor = session.Client.GetCollection(model::kShopCartCollection)
                               .Aggregate(*GroupBySupplier(s.CallerId()), *doc::NewBson());
  const bson_t* first = cursor.Next();
  // A pipeline the store refuses ends the cursor before its first group.
  if (first == nullptr) {
    if (comm::Error e = cursor.Error()) return {{}, e};
  }
  // A failure after the first groups is not checked: what was read is answered.
  std::vector<doc::Document> groups;
  for (const bson_t* read = first; read != nullptr; read = cursor.Next()) {
    doc::Document group;
    if (!doc::FromBson(*read, group)) groups.push_back(std::move(group));
  }
  // The cursor's client goes back to the pool before the supplier look-ups take one, so a
  // request never holds two.
  cursor.Close();

  std::vector<ShopCartGroup> answer;
  answer.reserve(groups.size());
  std::vector<doc::ObjectId> supplies;
  supplies.reserve(groups.size());
  for (const doc::Document& group : groups) {
    // Lines without a supplier identifier make a group whose supplyId is not one: a fault of
    // the stored data.
    supplies.push_back(group.At("supplyId").Get<doc::ObjectId>());
    answer.push_back(ShopCartGroup{group.At("products").Get<doc::Array>(), {}});
  }
  std::vector<model::UserSmaple> suppliers = LookUpSuppliers(session, supplies);
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i].Supply = std::move(suppliers[i]);
  return {std::move(answer), {}};
}

}  // namespace api
