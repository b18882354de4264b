#pragma once
// The context of one request's store calls. Made per request (ApiSession::CreateRepoCtx) and
// carrying nothing between calls.
#include "db/mongo.h"

namespace repo {

// The operation context of the store calls. The service never gives a deadline or a
// cancellation, and the driver's calls take none, so it holds nothing; the store's own
// time-outs are those of the client.
struct Context {};

struct RepoSession {
  Context Ctx;
  db::MongoDB& Client;
};

}  // namespace repo
