#pragma once
// One MongoDB collection as a resource with up to five routes that differ only by the
// CRUDOption (paths: the prefix formatted into each):
//
//   route            method  registered when        access
//   %s/create        POST    NewModel is set        token
//   %s/update        POST    noUpdate is false      token
//   %s/list          GET     always                 token when JWT, else open
//   %s/delete/:id    POST    always                 token
//   %s/detail/:id    GET     DetailProject is set   token when JWT, else open
//
// Every read, change and delete of a document is narrowed by the SearchFilter's conditions
// for the caller, and an update never writes the keys those conditions name: a document
// keeps the owner the filter requires.
#include <string_view>

#include "api/api_router.h"
#include "api/service/crud_option.h"

namespace api {

void CreateCRUD(ApiRouter router, std::string_view prefix, CRUDOption option);

}  // namespace api
