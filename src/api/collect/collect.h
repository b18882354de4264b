#pragma once
// The customer's favourites (collection "collect"): products collected at most once each,
// the generic resource (CreateCRUD) under "/collect" without update and detail routes.
// Registered by Collect:
//
//   POST /collect/create       "该物品已被收藏" when the caller has that product already
//   GET  /collect/list         the caller's favourites, each with "productName",
//                              "productUnit", "productCover", "supplyName", "supplyAvatar",
//                              "supplyEmail"
//   POST /collect/delete/:id   the caller's own only
#include "api/api_router.h"

namespace api {

void Collect(ApiRouter router);

}  // namespace api
