#pragma once
// Owning handles for the NATS C client's objects, one unique_ptr alias per type.
#include <nats/nats.h>

#include <memory>

#include "comm/c_handle.h"

namespace comm {

// Destroying a subscription frees it without deleting a durable JetStream consumer behind it.
using NatsOptionsPtr = std::unique_ptr<natsOptions, CDeleter<natsOptions_Destroy>>;
using NatsConnectionPtr = std::unique_ptr<natsConnection, CDeleter<natsConnection_Destroy>>;
using NatsMsgPtr = std::unique_ptr<natsMsg, CDeleter<natsMsg_Destroy>>;
using NatsSubscriptionPtr = std::unique_ptr<natsSubscription, CDeleter<natsSubscription_Destroy>>;
using JsCtxPtr = std::unique_ptr<jsCtx, CDeleter<jsCtx_Destroy>>;
using JsStreamInfoPtr = std::unique_ptr<jsStreamInfo, CDeleter<jsStreamInfo_Destroy>>;
using JsConsumerInfoPtr = std::unique_ptr<jsConsumerInfo, CDeleter<jsConsumerInfo_Destroy>>;
using JsMsgMetaDataPtr = std::unique_ptr<jsMsgMetaData, CDeleter<jsMsgMetaData_Destroy>>;
using JsPubAckPtr = std::unique_ptr<jsPubAck, CDeleter<jsPubAck_Destroy>>;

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
