#pragma once
// The pack proxy's three services on the pack's local bus, each a responder of comm:
//
//   "<pack>.pack.public.message"  publishes a ReqStreamApi into the remote stream and answers
//                                 after the stream's acknowledgement: ErrorNo 200 with the
//                                 acknowledgement ({"Stream","Sequence","Duplicate"}) as Result,
//                                 or 400 with the reason; on the work pool, one publish waiting
//                                 per worker
//   "<pack>.pack.public.api"      makes the ReqPackApi request on the remote bus within its
//                                 time-out and answers with the remote reply as it came, or
//                                 400 with the request's error; the calls wait in the remote
//                                 caller, not on a thread
//   "<pack>.pack.pull.message"    registers the puller with CreateRemotePackMessageWatcher;
//                                 200, or 400 with the reason
//
// A body that does not decode is answered 400 with the decoding error, and so is a remote
// subject the proxy refuses (remote_subjects.h).
#include <string>

#include "comm/nats_bus.h"
#include "remote_caller.h"
#include "work_pool.h"

namespace pack_proxy {

comm::Replyers ProxyResponders(const std::string& pack, comm::NatsBus& local,
                               comm::NatsBus& remote, WorkPool& pool, RemoteCaller& caller);

}  // namespace pack_proxy
