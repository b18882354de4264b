#pragma once
// The settings and callbacks of one generic resource (CreateCRUD). Made once at registration
// and then only read by the routes it creates.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/engine/context.h"
#include "api/handler.h"
#include "db/repo/options.h"
#include "db/repo/results.h"
#include "doc/any_record.h"

namespace api {

// What the create callback gives: the record to insert, or none (it exists already), or an
// error passed through unchanged.
struct ModelReply {
  doc::AnyRecord record;
  HandlerError error;
};

// Builds the record to insert from the request.
using CreateModel = std::function<ModelReply(Context&, ApiSession&)>;
// A fresh empty record for the update body to be read into.
using EmptyModel = std::function<doc::AnyRecord(Context&, ApiSession&)>;
// The caller's conditions, put into the given map; they override the client's.
using SearchFilterFn = std::function<repo::Map(Context&, ApiSession&, repo::Map)>;
// Turns the page of the list route into its answer.
using SearchPostFn =
    std::function<Reply(repo::PageResult, Context&, ApiSession&, const repo::Map&)>;
// Replaces the default delete; takes the path's identifier text.
using RemoveFn = std::function<Reply(Context&, ApiSession&, const std::string&)>;
// Runs on the checked update record before it is written.
using Update = std::function<void(Context&, ApiSession&, doc::AnyRecord&)>;

struct CRUDOption {
  std::string Collection;          // in the default database
  CreateModel NewModel;            // the create route exists only when set
  EmptyModel EmtyModel;            // required when the update route exists
  SearchFilterFn SearchFilter;     // list, detail, update, delete
  SearchPostFn SearchPostProcess;  // list; unset: the page is the answer
  std::optional<repo::Map> SearchSort;
  RemoveFn Remove;
  bool JWT = false;                        // the list and detail routes behind the token
  std::vector<std::string> SearchProject;  // empty: every key
  std::vector<std::string> DetailProject;  // the detail route exists only when not empty
  Update OnUpdate;
  bool noUpdate = false;  // no update route
};

}  // namespace api
