#include "proxy_service.h"

#include "comm/pack.h"
#include "comm/pack_proxy.h"
#include "comm/print.h"
#include "remote_subjects.h"

namespace pack_proxy {
namespace {

// The request as decoded, or why it did not decode: the answer then says so, where the
// library's own refusal of a body would tell the caller nothing.
template <typename T>
class CheckedRequest final : public comm::JsonTarget {
 public:
  comm::Error Decode(std::string_view body) override {
    error = comm::DecodeJson(body, value);
    return comm::Error();
  }
  T value{};
  comm::Error error;
};

template <typename T>
comm::CreateEnity CheckedEntity() {
  return [] { return std::make_shared<CheckedRequest<T>>(); };
}

comm::NatsResponse Failure(const comm::Error& err) { return {400, err.Text(), ""}; }

comm::NatsResponse Publish(comm::NatsBus& remote, const CheckedRequest<comm::ReqStreamApi>& req) {
  if (req.error) return Failure(req.error);
  if (comm::Error err = CheckRemoteStreamAndTopic(req.value.Subject)) return Failure(err);
  auto [ack, err] = comm::PublishPackMessage(remote, req.value);
  if (err) return Failure(err);
  return {200, "", comm::EncodeJson(ack).first};
}

comm::NatsResponse Call(comm::NatsBus& remote, const CheckedRequest<comm::ReqPackApi>& req) {
  if (req.error) return Failure(req.error);
  const comm::ReqPackApi& api = req.value;
  if (comm::Error err = CheckRemoteSubject(api.Subject)) return Failure(err);
  comm::NatsResponse answer;
  const comm::Error err = api.Payload.is_null()
                              ? remote.Request(api.Subject, comm::kNothing, api.Timeout, answer)
                              : remote.Request(api.Subject, api.Payload, api.Timeout, answer);
  return err ? Failure(err) : answer;
}

// A responder whose work runs on the pool and answers on the request's reply subject itself.
template <typename T>
std::shared_ptr<comm::NatsMsgReplyer> PooledResponder(
    std::string subject, comm::NatsBus& local, comm::NatsBus& remote, WorkPool& pool,
    comm::NatsResponse (*work)(comm::NatsBus&, const CheckedRequest<T>&)) {
  auto r = std::make_shared<comm::NatsMsgReplyer>();
  r->Subject = subject;
  r->Entity = CheckedEntity<T>();
  r->Cb = [subject, &local, &remote, &pool, work](comm::Msg& msg,
                                                  comm::JsonTarget& request) -> comm::AnyValue {
    auto req = std::make_shared<CheckedRequest<T>>(std::move(static_cast<CheckedRequest<T>&>(request)));
    pool.Submit([subject, &local, &remote, work, req, reply = std::string(msg.Reply())] {
      const comm::NatsResponse answer = work(remote, *req);
      if (answer.ErrorNo != 200) comm::Println("pack-proxy:", subject, answer.ErrorDesc);
      if (reply.empty()) return;
      if (comm::Error err = local.Publish(reply, comm::EncodeJson(answer).first)) {
        comm::Println("pack-proxy: answer on", subject, "lost:", err);
      }
    });
    return comm::AnyValue();  // the pool answers
  };
  return r;
}

std::shared_ptr<comm::NatsMsgReplyer> PullResponder(std::string subject, comm::NatsBus& local,
                                                    comm::NatsBus& remote) {
  auto r = std::make_shared<comm::NatsMsgReplyer>();
  r->Subject = std::move(subject);
  r->Entity = CheckedEntity<comm::ReqPullPackMessageApi>();
  r->Cb2 = [subject = r->Subject, &local, &remote](comm::Msg&, comm::JsonTarget& request) {
    const auto& req = static_cast<CheckedRequest<comm::ReqPullPackMessageApi>&>(request);
    comm::Error err = req.error;
    if (!err) err = CheckRemoteStreamAndTopic(req.value.Subject);
    if (!err && req.value.SubjectCallBack.empty()) err = comm::Error("SubjectCallBack is empty");
    if (!err) err = comm::CreateRemotePackMessageWatcher(remote, req.value, local);
    if (err) comm::Println("pack-proxy:", subject, err);
    return std::pair<comm::AnyValue, comm::Error>{comm::AnyValue(), err};
  };
  return r;
}

}  // namespace

comm::Replyers ProxyResponders(const std::string& pack, comm::NatsBus& local,
                               comm::NatsBus& remote, WorkPool& pool) {
  return {
      PooledResponder<comm::ReqStreamApi>(comm::PackSubject(pack, "pack.public.message"), local,
                                          remote, pool, Publish),
      PooledResponder<comm::ReqPackApi>(comm::PackSubject(pack, "pack.public.api"), local,
                                        remote, pool, Call),
      PullResponder(comm::PackSubject(pack, "pack.pull.message"), local, remote),
  };
}

}  // namespace pack_proxy
