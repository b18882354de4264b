#include "api/address/address.h"

#include <vector>

#include "api/service/caller_filter.h"
#include "api/service/create_crud.h"
#include "db/model/address.h"
#include "db/model/collections.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {
namespace {

ModelReply NewAddress(Context& c, ApiSession& s) {
  model::Address address;
  // A body that does not bind is not refused: whatever it filled is used, and the required
  // fields below decide.
  (void)doc::BindJson(c.Body(), address);
  address.CreateTime = doc::DateTime::Now();
  if (address.Addr.empty()) return {{}, NewError("地址不能为空")};
  if (address.Contact.empty()) return {{}, NewError("联系人不能为空")};
  address.UserId = s.CallerId();
  // The first address of a customer is the default, later ones are not; a count that fails
  // counts none.
  auto [count, err] = repo::RepoCountDoc(s.CreateRepoCtx(), model::kAddressCollection,
                                         {{"userId", address.UserId}});
  address.Defualt = !err && count > 0 ? model::kAddressOther : model::kAddressDefault;
  return {std::move(address), {}};
}

// An address becoming the default takes that from the caller's others (itself included, when
// it was the default already: the update then sets it again).
void KeepOneDefault(Context&, ApiSession& s, doc::AnyRecord& record) {
  if (record.As<model::Address>()->Defualt != model::kAddressDefault) return;
  const repo::RepoSession session = s.CreateRepoCtx();
  std::vector<model::Address> defaults;
  (void)repo::RepoDocsSearch(
      session,
      {.CollectName = std::string(model::kAddressCollection),
       .Query = {{"userId", s.CallerId()},
                 {"defualt", static_cast<std::int32_t>(model::kAddressDefault)}},
       .Project = {"_id"}},
      defaults);
  model::Address other;
  other.Defualt = model::kAddressOther;  // the only field written
  for (const model::Address& d : defaults) {
    (void)repo::RepoUpdateSetDoc(session, model::kAddressCollection, d.Id.Hex(), other);
  }
}

CRUDOption AddressOptions() {
  const std::vector<std::string> shown = {"province", "city",  "area",    "addr",
                                          "contact",  "phone", "defualt", "createTime"};
  CRUDOption o;
  o.Collection = std::string(model::kAddressCollection);
  o.NewModel = NewAddress;
  o.EmtyModel = [](Context&, ApiSession&) { return doc::AnyRecord(model::Address{}); };
  o.JWT = true;
  o.SearchFilter = CallerFilter;
  o.OnUpdate = KeepOneDefault;
  o.SearchProject = shown;
  o.DetailProject = shown;
  return o;
}

}  // namespace

void Address(ApiRouter router) { CreateCRUD(router, "/address", AddressOptions()); }

}  // namespace api
