#pragma once
// The pack proxy's three services on the pack's local bus, each a responder of comm:
//
//   "<pack>.pack.public.message"  publishes a ReqStreamApi into the remote stream and answers
//                                 after the stream's acknowledgement: ErrorNo 200 with the
//                                 acknowledgement ({"Stream","Sequence","Duplicate"}) as Result,
//                                 or 400 with the reason
//   "<pack>.pack.public.api"      makes the ReqPackApi request on the remote bus within its
//                                 time-out and answers with the remote envelope as it came, or
//                                 400 with the request's error
//   "<pack>.pack.pull.message"    registers the puller with CreateRemotePackMessageWatcher;
//                                 200, or 400 with the reason
//
// A body that does not decode is answered 400 with the decoding error. The first two run on
// the work pool, so that a slow remote service holds up only its own callers.
#include <memory>
#include <string>

#include "comm/nats_bus.h"
#include "work_pool.h"

namespace pack_proxy {

comm::Replyers ProxyResponders(const std::string& pack, comm::NatsBus& local,
                               comm::NatsBus& remote, WorkPool& pool);

}  // namespace pack_proxy
