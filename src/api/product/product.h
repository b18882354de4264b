#pragma once
// The catalogue's products: creation, the list of one supplier's listed products up to a month
// with the caller's favourites marked, and the detail of one product with its 360-degree asset,
// for the caller or, shared, for anyone.
#include <string>

#include "api/api_router.h"
#include "api/handler.h"
#include "doc/date_time.h"

namespace api {

// "/product/create", "/product/list", "/product/detail/:id" behind the token, then
// "/product/share/detail/:id" open, in this order.
void Product(ApiRouter& router);

// The body is a product (its on-sale time under "onsaleTimeTime"); answers its new "_id".
Reply ProductAdd(Context& c, ApiSession& session);

// One page of the supplier's listed products whose on-sale time is at or before the first
// instant of the month after the selected one (server's local time), each marked "isCollect"
// and "collectId" from the caller's favourites. Control entries of "query": "supplyId"
// (required), "selectTime" ("2022-05" or "2022.05"; default the current month), "sort" ("asc":
// oldest first; otherwise newest first).
Reply ProductList(Context& c, ApiSession& session);

// The bound of the product list's month: the first instant of the month after `month`
// ("2022-05", or "2022.05") on the local clock of `zone`. A text that names no month gives the
// month after the zero date-time, which no product is on sale by.
doc::DateTime SelectedMonthEnd(std::string month, const doc::LocalZone& zone);

// Both detail routes: the product with its asset; with a caller (the token route) also whether
// the caller collected it, "collectId" being 24 zeros when not; without one "collectId" is "".
Reply ProductDetail(Context& c, ApiSession& session);

}  // namespace api
