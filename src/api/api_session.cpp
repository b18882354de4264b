#include "api/api_session.h"

#include "api/engine/fault.h"
#include "api/service.h"
#include "db/repo/repo_session.h"

namespace api {

repo::RepoSession ApiSession::CreateRepoCtx() const {
  // A service built without a database handle (a test of the HTTP side alone) has none to
  // give: a fault of the request, not undefined behaviour.
  if (Svc == nullptr || Svc->Mongo == nullptr) RaiseFault("the service has no database handle");
  return repo::RepoSession{repo::Context{}, *Svc->Mongo};
}

doc::ObjectId ApiSession::CallerId() const {
  return User ? doc::ObjectId::FromHex(User->ID) : doc::ObjectId();
}

void ApiSession::QueueRepair(std::string what,
                             std::function<comm::Error(const repo::RepoSession&)> repair) const {
  // Only a request that has written to the store has something to put right, and it had the
  // service's database handle for that.
  db::MongoDB* mongo = Svc->Mongo;
  Svc->Repairs.Add(std::move(what), [mongo, repair = std::move(repair)] {
    return repair(repo::RepoSession{repo::Context{}, *mongo});
  });
}

}  // namespace api
