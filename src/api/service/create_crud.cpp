/*
 * Turns one CRUDOption into a set of routes: CreateCRUD puts the options in a shared constant
 * object, and each handler it binds passes them to one of the route functions above it. Those
 * functions hold no state of their own and answer with either a value or an error. Update and the
 * default delete first look the document up under the caller's conditions and then write by
 * identifier, while list and detail put the conditions into the search itself.
 */
#include "api/service/create_crud.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "api/engine/fault.h"
#include "api/service/util_query_page_size.h"
#include "comm/print.h"
#include "db/repo/repo.h"

namespace api {

namespace {

using Route = Reply (*)(const CRUDOption&, Context&, ApiSession&);

// The caller's conditions on their own documents (none without a filter).
repo::Map CallerConditions(const CRUDOption& o, Context& c, ApiSession& s) {
  return o.SearchFilter ? o.SearchFilter(c, s, repo::Map()) : repo::Map();
}

// Whether the document `id` is there under the caller's conditions.
bool FoundForCaller(const CRUDOption& o, ApiSession& s, repo::Map conditions,
                    const doc::ObjectId& id) {
  // Set last, so the requested identifier replaces any `_id` the filter may have given.
  conditions.Set("_id", id);
  return repo::RepoSeachDocMap(
             s.CreateRepoCtx(),
             {.CollectName = o.Collection, .Query = std::move(conditions), .Project = {"_id"}})
      .first;
}

Reply Create(const CRUDOption& o, Context& c, ApiSession& s) {
  auto [record, err] = o.NewModel(c, s);
  if (err) return {{}, std::move(err)};
  // No record and no error is the callback's way of saying that the resource exists already, so
  // the error has to be looked at first.
  if (!record) return {{}, NewError("数据已存在！")};
  auto [id, add_err] = repo::RepoAddDoc(s.CreateRepoCtx(), o.Collection, record);
  if (add_err) return {{}, add_err};
  return {std::move(id), {}};
}

Reply UpdateOne(const CRUDOption& o, Context& c, ApiSession& s) {
  doc::AnyRecord record = o.EmtyModel(c, s);
  // An empty record here comes from the resource's own callback, not from the client, hence a
  // fault and not an error answer.
  if (!record) RaiseFault("the resource gave no record to update");
  if (comm::Error e = record.BindJson(c.Body())) {
    comm::Println(e);
    return {{}, NewError("参数解析错误")};
  }
  // The identifier arrives in the body and is taken out before ClearId: it chooses the document
  // and must not be among the values written, as MongoDB does not let `_id` change.
  const doc::ObjectId id = record.Id();
  if (id.IsZero()) return {{}, NewError("ID不能为空")};
  const std::string hex = id.Hex();
  record.ClearId();

  // Stays empty for a resource without a filter; then no ownership look-up is made and no key is
  // erased below.
  repo::Map conditions;
  if (o.SearchFilter) {
    conditions = CallerConditions(o, c, s);
    if (!FoundForCaller(o, s, conditions, id)) return {{}, NewError("文件不存在!")};
  }
  // Runs after the ownership check, and before Fields() is taken so that what it sets, such as an
  // update time, is written too.
  if (o.OnUpdate) o.OnUpdate(c, s, record);

  // The keys of the caller's conditions are left out of what is written, so the document
  // keeps the values that make it the caller's (its owner stays its owner).
  doc::Document fields = record.Fields();
  for (const doc::Entry& e : conditions) fields.Erase(e.key);
  auto [counts, err] = repo::RepoUpdateSetDoc(s.CreateRepoCtx(), o.Collection, hex, fields);
  comm::Println(hex);
  comm::Println(record);
  if (err) return {{}, err};
  // Matched and not modified documents are counted: writing the values already stored still
  // succeeds, while a document deleted since the look-up gives 0 and this error.
  if (counts.MatchedCount != 1) return {{}, NewError("文件不存在!")};
  return {counts, {}};
}

Reply List(const CRUDOption& o, Context& c, ApiSession& s) {
  PageQuery q = UtilQueryPageSize(c);
  // For a filter that sets `userId`, a client query of {"userId": "x", "color": "red"} ends as the
  // caller's `userId` with `color` still "red".
  if (o.SearchFilter) {
    // The caller's conditions replace the client's entries of the same keys.
    for (const doc::Entry& e : o.SearchFilter(c, s, q.Query)) q.Query.Set(e.key, e.value);
  }
  repo::PageSearchOptions para{.CollectName = o.Collection,
                               .Page = q.Page,
                               .Size = q.Size,
                               .Query = std::move(q.Query),
                               .Project = o.SearchProject,
                               .Sort = o.SearchSort};
  auto [page, err] = repo::RepoPageSearch(s.CreateRepoCtx(), para);
  if (err) return {{}, err};
  if (o.SearchPostProcess) return o.SearchPostProcess(std::move(page), c, s, para.Query);
  return {std::move(page), {}};
}

Reply Delete(const CRUDOption& o, Context& c, ApiSession& s) {
  const std::string id = c.Param("id");
  if (id.empty()) return {{}, NewError("参数不能为空")};
  // A custom Remove takes over before the caller check below, so it has to narrow the delete to
  // the caller itself.
  if (o.Remove) return o.Remove(c, s, id);
  if (o.SearchFilter &&
      !FoundForCaller(o, s, CallerConditions(o, c, s), doc::ObjectId::FromHex(id))) {
    // Someone else's document is answered as zero deleted, without an error, and the store gets no
    // delete.
    return {repo::RepoDeleteResult{0}, {}};
  }
  auto [result, err] = repo::RepoDeleteDoc(s.CreateRepoCtx(), o.Collection, id);
  if (err) return {{}, err};
  return {result, {}};
}

Reply Detail(const CRUDOption& o, Context& c, ApiSession& s) {
  const std::string id = c.Param("id");
  if (id.empty()) return {{}, NewError("参数不能为空")};
  repo::Map query = o.JWT ? CallerConditions(o, c, s) : repo::Map();
  query.Set("_id", doc::ObjectId::FromHex(id));
  auto [found, document] = repo::RepoSeachDocMap(
      s.CreateRepoCtx(),
      {.CollectName = o.Collection, .Query = std::move(query), .Project = o.DetailProject});
  if (!found) return {{}, NewError("没有查询到数据")};
  return {std::move(document), {}};
}

}  // namespace

void CreateCRUD(ApiRouter router, std::string_view prefix, CRUDOption option) {
  // A resource without its empty record would fail on every update: refused at start-up.
  if (!option.noUpdate && !option.EmtyModel) {
    throw std::invalid_argument("CreateCRUD " + std::string(prefix) + ": update without EmtyModel");
  }
  // The handlers outlive this call, so they share ownership of the options; const because
  // concurrent requests read the same object.
  const auto o = std::make_shared<const CRUDOption>(std::move(option));
  const auto bind = [o](Route route) {
    return [o, route](Context& c, ApiSession& s) { return route(*o, c, s); };
  };
  const std::string p(prefix);
  if (o->NewModel) router.POSTJWT(p + "/create", bind(Create));
  if (!o->noUpdate) router.POSTJWT(p + "/update", bind(UpdateOne));
  if (o->JWT) {
    router.GETJWT(p + "/list", bind(List));
  } else {
    router.GET(p + "/list", bind(List));
  }
  router.POSTJWT(p + "/delete/:id", bind(Delete));
  if (!o->DetailProject.empty()) {
    if (o->JWT) {
      router.GETJWT(p + "/detail/:id", bind(Detail));
    } else {
      router.GET(p + "/detail/:id", bind(Detail));
    }
  }
}

}  // namespace api
