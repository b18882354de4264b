#pragma once
// Owning handles for the NATS C client's objects: one deleter struct and one unique_ptr alias
// per type, so that no code outside them calls a destroy function.
#include <nats/nats.h>

#include <memory>

namespace comm {

struct NatsOptionsDeleter {
  void operator()(natsOptions* p) const { natsOptions_Destroy(p); }
};
struct NatsConnectionDeleter {
  void operator()(natsConnection* p) const { natsConnection_Destroy(p); }
};
struct NatsMsgDeleter {
  void operator()(natsMsg* p) const { natsMsg_Destroy(p); }
};
// Destroying a subscription frees it without deleting a durable JetStream consumer behind it.
struct NatsSubscriptionDeleter {
  void operator()(natsSubscription* p) const { natsSubscription_Destroy(p); }
};
struct JsCtxDeleter {
  void operator()(jsCtx* p) const { jsCtx_Destroy(p); }
};
struct JsStreamInfoDeleter {
  void operator()(jsStreamInfo* p) const { jsStreamInfo_Destroy(p); }
};
struct JsConsumerInfoDeleter {
  void operator()(jsConsumerInfo* p) const { jsConsumerInfo_Destroy(p); }
};
struct JsMsgMetaDataDeleter {
  void operator()(jsMsgMetaData* p) const { jsMsgMetaData_Destroy(p); }
};

using NatsOptionsPtr = std::unique_ptr<natsOptions, NatsOptionsDeleter>;
using NatsConnectionPtr = std::unique_ptr<natsConnection, NatsConnectionDeleter>;
using NatsMsgPtr = std::unique_ptr<natsMsg, NatsMsgDeleter>;
using NatsSubscriptionPtr = std::unique_ptr<natsSubscription, NatsSubscriptionDeleter>;
using JsCtxPtr = std::unique_ptr<jsCtx, JsCtxDeleter>;
using JsStreamInfoPtr = std::unique_ptr<jsStreamInfo, JsStreamInfoDeleter>;
using JsConsumerInfoPtr = std::unique_ptr<jsConsumerInfo, JsConsumerInfoDeleter>;
using JsMsgMetaDataPtr = std::unique_ptr<jsMsgMetaData, JsMsgMetaDataDeleter>;

// The messages of one fetch; the ones taken out with Take are no longer destroyed with it.
class NatsMsgList {
 public:
  NatsMsgList() = default;
  ~NatsMsgList() { natsMsgList_Destroy(&list_); }
  NatsMsgList(const NatsMsgList&) = delete;
  NatsMsgList& operator=(const NatsMsgList&) = delete;
  natsMsgList* out() { return &list_; }
  int size() const { return list_.Count; }
  NatsMsgPtr Take(int i) {
    NatsMsgPtr msg(list_.Msgs[i]);
    list_.Msgs[i] = nullptr;
    return msg;
  }

 private:
  natsMsgList list_{};
};

}  // namespace comm
