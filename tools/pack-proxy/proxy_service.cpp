/*
 * Builds three responders that each decode a body, check the remote names in it and only then
 * touch the remote bus. Publishes go to the work pool and calls to the remote caller, so those two
 * handlers return an empty value, and the answer follows on the reply subject they copied. The
 * pull handler finishes its work itself and returns the outcome to the library. The handlers keep
 * references to the buses, the pool and the caller, which must outlive the responders and the work
 * still waiting.
 */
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
    // Success is reported even for a bad body, so that the handler still runs; it must test error
    // before it uses value.
    return comm::Error();
  }
  T value{};
  comm::Error error;
};

template <typename T>
std::shared_ptr<comm::NatsMsgReplyer> Responder(std::string subject) {
  auto r = std::make_shared<comm::NatsMsgReplyer>();
  r->Subject = std::move(subject);
  // Each call of the factory makes a new request object, so a handler may move the value out of
  // its own without touching another message's.
  r->Entity = [] { return std::make_shared<CheckedRequest<T>>(); };
  return r;
}

// The cast is unchecked: T must be the type that the same responder gave to Responder.
template <typename T>
CheckedRequest<T>& RequestOf(comm::JsonTarget& target) {
  return static_cast<CheckedRequest<T>&>(target);
}

// Sends the answer on the request's reply subject, after the responder's handler returned.
void Answer(comm::NatsBus& local, const std::string& subject, const std::string& reply,
            std::string_view body) {
  // Without a reply subject nobody waits for an answer; the remote work has been done all the
  // same.
  if (reply.empty()) return;
  if (comm::Error err = local.Publish(reply, body)) {
    comm::Println("pack-proxy: answer on", subject, "lost:", err);
  }
}

void AnswerError(comm::NatsBus& local, const std::string& subject, const std::string& reply,
                 const comm::Error& err) {
  // Logged before the answer is tried, so a failure leaves a trace even when the request has no
  // reply subject.
  comm::Println("pack-proxy:", subject, err);
  Answer(local, subject, reply, comm::EncodeJson(comm::NatsResponse{400, err.Text(), ""}).first);
}

std::shared_ptr<comm::NatsMsgReplyer> PublishResponder(std::string subject, comm::NatsBus& local,
                                                       comm::NatsBus& remote, WorkPool& pool) {
  auto r = Responder<comm::ReqStreamApi>(subject);
  r->Cb = [subject, &local, &remote, &pool](comm::Msg& msg,
                                            comm::JsonTarget& request) -> comm::AnyValue {
    auto& req = RequestOf<comm::ReqStreamApi>(request);
    // Copied out of the message, because the answer is sent after this handler has returned.
    std::string reply(msg.Reply());
    comm::Error err = req.error;
    if (!err) err = CheckRemoteStreamAndTopic(req.value.Subject);
    if (err) {
      AnswerError(local, subject, reply, err);
      return comm::AnyValue();
    }
    // The request is moved into the job, so req.value may not be read after this. Submit blocks
    // while the queue is full, which holds up this handler: with 64 workers main allows 1024
    // queued jobs.
    pool.Submit([subject, &local, &remote, api = std::move(req.value), reply = std::move(reply)] {
      auto [ack, publish_err] = comm::PublishPackMessage(remote, api);
      if (publish_err) return AnswerError(local, subject, reply, publish_err);
      const comm::NatsResponse ok{200, "", comm::EncodeJson(ack).first};
      Answer(local, subject, reply, comm::EncodeJson(ok).first);
    });
    return comm::AnyValue();  // answered by the pool
  };
  return r;
}

std::shared_ptr<comm::NatsMsgReplyer> CallResponder(std::string subject, comm::NatsBus& local,
                                                    RemoteCaller& caller) {
  auto r = Responder<comm::ReqPackApi>(subject);
  r->Cb = [subject, &local, &caller](comm::Msg& msg,
                                     comm::JsonTarget& request) -> comm::AnyValue {
    const auto& req = RequestOf<comm::ReqPackApi>(request);
    std::string reply(msg.Reply());
    comm::Error err = req.error;
    if (!err) err = CheckRemoteSubject(req.value.Subject);
    if (err) {
      AnswerError(local, subject, reply, err);
      return comm::AnyValue();
    }
    // No payload is an empty body, as a direct request without a value sends.
    const std::string body =
        req.value.Payload.is_null() ? std::string() : comm::EncodeJson(req.value.Payload).first;
    // The callback owns its copies of both subjects, since it may run on another thread long after
    // this handler ended, or within Call itself when the time-out is zero or the publish fails.
    caller.Call(req.value.Subject, body, req.value.Timeout,
                [subject, &local, reply = std::move(reply)](std::string answer, comm::Error call_err) {
                  if (call_err) return AnswerError(local, subject, reply, call_err);
                  Answer(local, subject, reply, answer);
                });
    return comm::AnyValue();  // answered when the remote reply comes
  };
  return r;
}

std::shared_ptr<comm::NatsMsgReplyer> PullResponder(std::string subject, comm::NatsBus& local,
                                                    comm::NatsBus& remote) {
  auto r = Responder<comm::ReqPullPackMessageApi>(subject);
  // Cb2 returns an error beside the value, and the library answers from that pair; calling Answer
  // here too would send a second reply.
  r->Cb2 = [subject, &local, &remote](comm::Msg&, comm::JsonTarget& request) {
    const auto& req = RequestOf<comm::ReqPullPackMessageApi>(request);
    comm::Error err = req.error;
    // Each check runs only while err is empty, so the first reason found is the one reported, and
    // no watcher is created for a refused request.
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
                               comm::NatsBus& remote, WorkPool& pool, RemoteCaller& caller) {
  return {
      PublishResponder(comm::PackSubject(pack, "pack.public.message"), local, remote, pool),
      CallResponder(comm::PackSubject(pack, "pack.public.api"), local, caller),
      PullResponder(comm::PackSubject(pack, "pack.pull.message"), local, remote),
  };
}

}  // namespace pack_proxy
