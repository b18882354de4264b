#pragma once
// The customer's address book (collection "address"), one address of which is the default:
// the generic resource (CreateCRUD) under "/address" with its five routes. Registered by
// Address:
//
//   POST /address/create       the caller's first address becomes the default and later ones
//                              do not, whatever the body says; "addr" and "contact" required
//   POST /address/update       an address made the default resets the caller's other ones
//   GET  /address/list         the caller's addresses, eight keys and _id
//   POST /address/delete/:id   the caller's own only
//   GET  /address/detail/:id   the same eight keys; another customer's is not found
#include "api/api_router.h"

namespace api {

void Address(ApiRouter router);

}  // namespace api
