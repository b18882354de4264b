#pragma once
// The supplier directory, as the platform's "supply-user"."users" holds it: one page of
// supplier summaries, newest first, open to callers without a token.
#include "api/api_router.h"
#include "api/handler.h"

namespace api {

// "/supply/list".
void Supply(ApiRouter& router);

// Page and size as every list route reads them; of the client's conditions only those on
// "name", "avatar" and "email" count. Each supplier carries "_id", "name", "avatar", "email".
Reply supplyList(Context& c, ApiSession& session);

}  // namespace api
