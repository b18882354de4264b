#pragma once
// The shopping cart: one stored line per chosen product variant (collection "shopCart"), never
// merged, always the caller's own. Registered by ShopCart, in this order:
//
//   POST /shopCart/deleteBatch   ShopCartDeleteBatch: the caller's lines named in "ids"; true
//   GET  /shopCart/groupList     shopCartGroupList: the caller's lines grouped by supplier
//   POST /shopCart/create        the generic resource (CreateCRUD) with the cart's options:
//   POST /shopCart/update          owner and times set by the server, the list narrowed to
//   GET  /shopCart/list            the caller's lines and each line given its supplier's
//   POST /shopCart/delete/:id      "supplyName", "supplyAvatar" and "supplyEmail"
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/api_router.h"
#include "api/handler.h"
#include "db/model/user_smaple.h"
#include "db/repo/repo_session.h"
#include "doc/record.h"

namespace api {

void ShopCart(ApiRouter router);

Reply ShopCartDeleteBatch(Context& c, ApiSession& s);
Reply shopCartGroupList(Context& c, ApiSession& s);

// One element of the grouped list: the supplier and the caller's lines of that supplier
// (whole stored documents). Its keys are those of a document, in byte order.
struct ShopCartGroup {
  doc::Array Products;
  model::UserSmaple Supply;  // every field empty when the supplier is not in the directory
};
constexpr auto FieldsOf(doc::Tag<ShopCartGroup>) {
  return std::tuple{doc::Field("products", &ShopCartGroup::Products),
                    doc::Field("supply", &ShopCartGroup::Supply)};
}

// Deletes the cart line `id` only when it is the line of `userId`; the number deleted (0 or 1).
// The batch delete and the ordering of cart lines take lines out this way.
std::pair<std::int64_t, comm::Error> DeleteCartLine(const repo::RepoSession& s,
                                                    const doc::ObjectId& id,
                                                    const doc::ObjectId& userId);

// The supplier `id` of the directory ("supply-user"."users"), with only the `project`ed keys
// when given; a supplier that is not there, or a failed look-up, gives an empty record.
model::UserSmaple LookUpSupplier(const repo::RepoSession& s, const doc::ObjectId& id,
                                 std::vector<std::string> project = {});
// LookUpSupplier of each of `ids`, in their order, made as one store request for all.
std::vector<model::UserSmaple> LookUpSuppliers(const repo::RepoSession& s,
                                               const std::vector<doc::ObjectId>& ids,
                                               std::vector<std::string> project = {});
// The identifier under `key` of each document, in order; a document without one (or with
// something else there) is a fault of the stored data, which ends the request.
std::vector<doc::ObjectId> IdsUnder(const std::vector<doc::Document>& documents,
                                    std::string_view key);

}  // namespace api
