/*
 * Serves the shopping cart by handing the generic resource a set of cart callbacks and adding a
 * batch delete and a grouped list beside it. The callbacks stamp owner and times on a line, narrow
 * searches to the caller, and fill in supplier details on the way out. Suppliers live in another
 * database, so they are joined here by identifier, with one look-up for a whole page. Those
 * results are matched to lines by position, which makes the order of identifiers matter
 * throughout.
 */
#include "api/shopCart/shop_cart.h"

#include "api/service/create_crud.h"
#include "comm/print.h"
#include "db/model/collections.h"
#include "db/model/shop_cart.h"
#include "db/model/shop_cart_delete_batch_req.h"
#include "db/repo/repo.h"

namespace api {

namespace {

// The supplier directory, read only.
repo::DocSearchOptions SupplierSearch(std::vector<std::string> project) {
  // `Db` is named because a search would otherwise not go to the supplier database.
  return {.Db = std::string(model::kSupplyDatabase),
          .CollectName = std::string(model::kSupplyCollection),
          .Project = std::move(project)};
}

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

// Besides narrowing the searches, naming `userId` here keeps it out of every update, since the
// generic update drops the keys of these conditions from what it writes.
repo::Map CallersLines(Context&, ApiSession& s, repo::Map query) {
  query.Set("userId", s.CallerId());
  return query;
}

Reply AddSuppliers(repo::PageResult page, Context&, ApiSession& s, const repo::Map&) {
  // Suppliers come back one per identifier, repeats included: lines of suppliers A, B, A give
  // three records, so index i always means the same line. Only the three keys used below are
  // requested.
  const std::vector<model::UserSmaple> suppliers = LookUpSuppliers(
      s.CreateRepoCtx(), IdsUnder(page.List, "supplyId"), {"name", "avatar", "email"});
  for (std::size_t i = 0; i < page.List.size(); ++i) {
    doc::Document& line = page.List[i];
    // Added to the answer only; the stored line keeps just `supplyId`. An unknown supplier leaves
    // these values as an empty record has them.
    line.Set("supplyName", suppliers[i].Name);
    line.Set("supplyAvatar", suppliers[i].Avatar);
    line.Set("supplyEmail", suppliers[i].Email);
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
    // As<ShopCart> fits because EmtyModel above makes the record of that type; the two must be
    // changed together.
    line.As<model::ShopCart>()->UpdateTime = doc::DateTime::Now();
  };
  o.SearchPostProcess = AddSuppliers;
  return o;
}

}  // namespace

std::pair<std::int64_t, comm::Error> DeleteCartLine(const repo::RepoSession& s,
                                                    const doc::ObjectId& id,
                                                    const doc::ObjectId& userId) {
  // Identifier and owner stand in one filter, so the check and the delete are a single store
  // operation, and another customer's line simply counts as 0.
  const doc::BsonPtr filter = doc::ToBson(doc::Document{{"_id", id}, {"userId", userId}});
  return s.Client.GetCollection(model::kShopCartCollection).DeleteOne(*filter);
}

model::UserSmaple LookUpSupplier(const repo::RepoSession& s, const doc::ObjectId& id,
                                 std::vector<std::string> project) {
  model::UserSmaple supplier;
  repo::DocSearchOptions search = SupplierSearch(std::move(project));
  // The search result is dropped on purpose: when nothing is read, the default record made above
  // is the answer.
  search.Query = repo::Map{{"_id", id}};
  (void)repo::RepoSeachDoc(s, search, supplier);
  return supplier;
}

std::vector<model::UserSmaple> LookUpSuppliers(const repo::RepoSession& s,
                                               const std::vector<doc::ObjectId>& ids,
                                               std::vector<std::string> project) {
  std::vector<model::UserSmaple> out;
  out.reserve(ids.size());
  // Whether each was found is not examined, as for one: the record is what was read.
  for (auto& found :
       repo::RepoSeachDocsByIds<model::UserSmaple>(s, SupplierSearch(std::move(project)), ids)) {
    out.push_back(std::move(found.record));
  }
  return out;
}

std::vector<doc::ObjectId> IdsUnder(const std::vector<doc::Document>& documents,
                                    std::string_view key) {
  std::vector<doc::ObjectId> ids;
  ids.reserve(documents.size());
  for (const doc::Document& d : documents) ids.push_back(d.At(key).Get<doc::ObjectId>());
  return ids;
}

Reply ShopCartDeleteBatch(Context& c, ApiSession& s) {
  model::ShopCartDeleteBatchReq request;
  if (doc::BindJson(c.Body(), request)) {
    comm::Println(doc::RecordText(request));
    return {{}, NewError("参数错误")};
  }
  const doc::ObjectId caller = s.CallerId();
  const repo::RepoSession session = s.CreateRepoCtx();
  // A body without "ids" deletes nothing and still answers true. With a malformed text, an own
  // line and a foreign line, the first is skipped, the second deleted and the third matches
  // nothing; the answer is true again, so it does not tell how many went.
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
