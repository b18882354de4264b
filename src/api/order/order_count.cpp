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
    // A count the store did not make is not a count of none: the answer is the failure.
    if (err) return {{}, err};
    counts.Append(std::to_string(status), n);
  }
  return {std::move(counts), {}};
}

}  // namespace api
