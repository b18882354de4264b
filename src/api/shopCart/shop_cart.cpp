#include "api/shopCart/shop_cart.h"

#include "api/service/create_crud.h"
#include "comm/print.h"
#include "db/model/collections.h"
#include "db/model/shop_cart.h"
#include "db/model/shop_cart_delete_batch_req.h"
#include "db/repo/repo.h"

namespace api {

namespace {

ModelReply NewCartLine(Context& c, ApiSession& s) {
  model::ShopCart line;
  if (doc::BindJson(c.Body(), line)) return {{}, NewError("参数错误")};
  // A stored line without its supplier would make every later list of the caller's cart fail.
  if (line.SupplyId.IsZero()) return {{}, NewError("参数错误")};
  // Whatever the body says, the line is the caller's and made now.
  line.CreateTime = doc::DateTime::Now();
  line.UserId = s.CallerId();
  return {std::move(line), {}};
}

repo::Map CallersLines(Context&, ApiSession& s, repo::Map query) {
  query.Set("userId", s.CallerId());
  return query;
}

Reply AddSuppliers(repo::PageResult page, Context&, ApiSession& s, const repo::Map&) {
  const repo::RepoSession session = s.CreateRepoCtx();
  for (doc::Document& line : page.List) {
    // A line without a supplier identifier is a fault of the stored data.
    const doc::ObjectId supply = line.At("supplyId").Get<doc::ObjectId>();
    const model::UserSmaple supplier = LookUpSupplier(session, supply, {"name", "avatar", "email"});
    line.Set("supplyName", supplier.Name);
    line.Set("supplyAvatar", supplier.Avatar);
    line.Set("supplyEmail", supplier.Email);
  }
  return {std::move(page), {}};
}

CRUDOption CartOptions() {
  CRUDOption o;
  o.Collection = std::string(model::kShopCartCollection);
  o.NewModel = NewCartLine;
  o.EmtyModel = [](Context&, ApiSession&) { return doc::AnyRecord(model::ShopCart{}); };
  o.JWT = true;
  o.SearchFilter = CallersLines;
  o.OnUpdate = [](Context&, ApiSession&, doc::AnyRecord& line) {
    line.As<model::ShopCart>()->UpdateTime = doc::DateTime::Now();
  };
  o.SearchPostProcess = AddSuppliers;
  return o;
}

}  // namespace

std::pair<std::int64_t, comm::Error> DeleteCartLine(const repo::RepoSession& s,
                                                    const doc::ObjectId& id,
                                                    const doc::ObjectId& userId) {
  const doc::BsonPtr filter = doc::ToBson(doc::Document{{"_id", id}, {"userId", userId}});
  return s.Client.GetCollection(model::kShopCartCollection).DeleteOne(*filter);
}

model::UserSmaple LookUpSupplier(const repo::RepoSession& s, const doc::ObjectId& id,
                                 std::vector<std::string> project) {
  model::UserSmaple supplier;
  (void)repo::RepoSeachDoc(s,
                           {.Db = std::string(model::kSupplyDatabase),
                            .CollectName = std::string(model::kSupplyCollection),
                            .Query = repo::Map{{"_id", id}},
                            .Project = std::move(project)},
                           supplier);
  return supplier;
}

Reply ShopCartDeleteBatch(Context& c, ApiSession& s) {
  model::ShopCartDeleteBatchReq request;
  if (doc::BindJson(c.Body(), request)) {
    comm::Println(doc::RecordText(request));
    return {{}, NewError("参数错误")};
  }
  const doc::ObjectId caller = s.CallerId();
  const repo::RepoSession session = s.CreateRepoCtx();
  for (const std::string& text : request.Ids.value_or(std::vector<std::string>())) {
    // Text that is not an identifier names no line; each outcome is left unexamined.
    if (const auto id = doc::ObjectId::Parse(text)) (void)DeleteCartLine(session, *id, caller);
  }
  return {true, {}};
}

void ShopCart(ApiRouter router) {
  router.POSTJWT("/shopCart/deleteBatch", ShopCartDeleteBatch);
  router.GETJWT("/shopCart/groupList", shopCartGroupList);
  CreateCRUD(router, "/shopCart", CartOptions());
}

}  // namespace api
