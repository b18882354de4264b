// The caller's orders counted by status.
#include <string>

#include "api/order/order.h"
#include "db/model/collections.h"
#include "db/model/status.h"
#include "db/repo/repo.h"

namespace api {

Reply OrderCount(Context&, ApiSession& session) {
  const repo::RepoSession s = session.CreateRepoCtx();
  const doc::ObjectId caller = session.CallerId();
  // Keys in byte order, as a document is written: "-1", "1", "2", "3".
  doc::Document counts;
  for (const std::int64_t status : {model::kOrderPlaced, model::kOrderDelivered,
                                    model::kOrderCompleted, model::kOrderCancelled}) {
    const repo::Map query{{"userId", caller}, {"status", status}};
    auto [n, err] = repo::RepoCountDoc(s, model::kOrderCollection, query);
    // A count that fails counts nothing rather than failing the others.
    counts.Append(std::to_string(status), err ? std::int64_t{0} : n);
  }
  return {std::move(counts), {}};
}

}  // namespace api
