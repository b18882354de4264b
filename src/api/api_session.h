#pragma once
// The per-request session handed to handlers: the service and, on routes that carry one, the
// caller's identity. Made fresh by the route wrapper for each request.
#include <functional>
#include <optional>
#include <string>

#include "api/jwt/jwt_user.h"
#include "comm/error.h"
#include "doc/object_id.h"

namespace repo {
struct RepoSession;
}

namespace api {

struct Service;

struct ApiSession {
  Service* Svc = nullptr;
  std::optional<jwt::JWTUser> User;  // none on open routes

  // A fresh context for the repository's calls on the service's database handle; include
  // "db/repo/repo_session.h" to use it.
  repo::RepoSession CreateRepoCtx() const;

  // The caller's identifier as the customer's documents store it (`userId`): the token's id
  // read as an object identifier; the zero identifier, which owns nothing, when there is no
  // caller or the id is not one.
  doc::ObjectId CallerId() const;

  // Queues, on the service's repairs (api/store_repairs.h), the putting right of what this
  // request may have left half-written; `repair` gets a repository context of its own.
  void QueueRepair(std::string what,
                   std::function<comm::Error(const repo::RepoSession&)> repair) const;
};

}  // namespace api
