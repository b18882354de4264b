#pragma once
// What the storefront's answers show of a supplier: its summary from the supplier directory
// ("supply-user"."users"), which another part of the platform keeps and this service only
// reads.
#include <string>
#include <string_view>
#include <vector>

#include "db/model/user_smaple.h"
#include "db/repo/repo_session.h"
#include "doc/value.h"

namespace api {

// The summary of supplier `id`, with the keys of `project` only (all of them when empty).
// A supplier missing from the directory, or a look-up that fails, gives the empty summary:
// an answer does not fail because the directory lags behind.
model::UserSmaple FindSupplier(const repo::RepoSession& s, const doc::ObjectId& id,
                               std::vector<std::string> project = {});

// The identifier that a stored document of this service must hold under `key` (an order's
// or a cart line's supplyId, ...). One that holds none is a fault of the request, which the
// route wrapper answers with "系统异常".
const doc::ObjectId& IdAt(const doc::Document& document, std::string_view key);

}  // namespace api
