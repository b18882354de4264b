/*
 * Owns one NATS connection and ties its life to that of the bus. NewNatsBus builds the bus and
 * connects it, and NewNatsBus2 also hands it its replyers. The client reports disconnects,
 * reconnects and the close through static callbacks that receive the bus as a bare pointer; the
 * first two pass on to reconnChan, the last sets closedSeen_ under mu_. The destructor closes the
 * connection and waits for that flag, so that no callback meets a destroyed bus.
 */
#include "comm/nats_bus.h"

#include <algorithm>
#include <climits>

#include "clock_text.h"
#include "comm/mask.h"
#include "comm/print.h"
#include "nats_status.h"
#include "signal_block.h"

namespace comm {
namespace {

constexpr std::string_view kDefaultUrl = "nats://127.0.0.1:4222";

int ClampToInt(std::int64_t v) {
  // Limits instead of cutting bits off: 3000000000 becomes 2147483647, where a plain cast would
  // give a negative number.
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// The client refuses a negative wait ("Invalid Argument"), so a negative setting means no
// wait; a wait too long to count in milliseconds is the longest there is.
std::int64_t ReconnectWaitMillis(std::int64_t seconds) {
  // Dividing first keeps the later multiplication in range. A setting of 2 gives 2000, and -5
  // gives 0.
  constexpr std::int64_t kMaxSeconds = INT64_MAX / 1000;
  return std::clamp<std::int64_t>(seconds, 0, kMaxSeconds) * 1000;
}

// The connection's last error; empty when there is none.
Error LastConnectionError(natsConnection* nc) {
  const char* text = nullptr;
  const natsStatus s = natsConnection_GetLastError(nc, &text);
  if (s == NATS_OK) return Error();
  return Error("nats: " + std::string(text != nullptr && *text != '\0' ? text
                                                                      : natsStatus_GetText(s)));
}

}  // namespace

std::pair<std::shared_ptr<NatsBus>, Error> NewNatsBus(std::string_view natsUri,
                                                      std::int64_t MaxReconnect,
                                                      std::int64_t ReconnDelaySecond,
                                                      StreamWatchers streamWacther) {
  const std::string url(natsUri.empty() ? kDefaultUrl : natsUri);
  // The output gets this form; url itself goes only to Connect.
  const std::string shown = MaskUrlPassword(url);
  Println("conning to nats ====> ", shown);
  std::shared_ptr<NatsBus> bus(new NatsBus(std::move(streamWacther)));
  // On failure nc is still empty, so the destructor returns at once instead of waiting for a close
  // that would not come.
  if (Error err = bus->Connect(url, MaxReconnect, ReconnDelaySecond)) {
    Println("conn to nats failed ====> ", shown, err);
    return {nullptr, err};
  }
  Printf("%s nats bus Connected: %s\n", NowText(), shown);
  return {std::move(bus), Error()};
}

std::pair<std::shared_ptr<NatsBus>, Error> NewNatsBus2(std::string_view natsUri,
                                                       std::int64_t MaxReconnect,
                                                       std::int64_t ReconnDelaySecond,
                                                       StreamWatchers streamWacther,
                                                       Replyers replyers) {
  auto [bus, err] = NewNatsBus(natsUri, MaxReconnect, ReconnDelaySecond, std::move(streamWacther));
  if (err) return {nullptr, err};
  {
    // The connection is already live here, and replyers is guarded by mu_, as in AppendReplyers.
    std::lock_guard<std::mutex> lock(bus->mu_);
    bus->replyers = std::move(replyers);
  }
  return {std::move(bus), Error()};
}

NatsBus::NatsBus(StreamWatchers watchers) : streamWacther(std::move(watchers)) {}

Error NatsBus::Connect(const std::string& url, std::int64_t max_reconnect,
                       std::int64_t delay_second) {
  natsOptions* raw = nullptr;
  natsStatus s = natsOptions_Create(&raw);
  if (s != NATS_OK) return NatsStatusError(s);
  const NatsOptionsPtr options(raw);
  // Exactly these options; the client's defaults stand for everything else.
  s = natsOptions_SetURL(options.get(), url.c_str());
  // Each step runs only if the one before it worked, so s keeps the first failure.
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(options.get(), ClampToInt(max_reconnect));
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(options.get(), ReconnectWaitMillis(delay_second));
  // The callbacks hold a bare pointer, not a share of the bus. That is why the destructor has to
  // wait for OnClosed.
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(options.get(), OnDisconnected, this);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(options.get(), OnReconnected, this);
  if (s == NATS_OK) s = natsOptions_SetClosedCB(options.get(), OnClosed, this);
  if (s != NATS_OK) return NatsStatusError(s);
  natsConnection* conn = nullptr;
  {
    // The client's own threads start here and must never take SIGINT or SIGTERM.
    const ScopedSignalBlock block;
    // A new thread inherits the signal mask of the thread that starts it, so blocking around this
    // call is enough.
    s = natsConnection_Connect(&conn, options.get());
  }
  if (s != NATS_OK) return NatsStatusError(s);
  nc.reset(conn);
  return Error();
}

void NatsBus::OnDisconnected(natsConnection* nc, void* closure) {
  Printf("%s Got disconnected! Reason: %q\n", NowText(), LastConnectionError(nc));
  static_cast<NatsBus*>(closure)->reconnChan.Send(kDisconnected);
}

void NatsBus::OnReconnected(natsConnection* nc, void* closure) {
  // Starts as an empty string, so a call that writes nothing still leaves valid text to print.
  char url[512] = {0};
  natsConnection_GetConnectedUrl(nc, url, sizeof url);
  Printf("%s Got reconnected to %v!\n", NowText(), MaskUrlPassword(url));
  auto* bus = static_cast<NatsBus*>(closure);
  // Relaxed order keeps the count exact but orders no other memory.
  bus->reconnections_.fetch_add(1, std::memory_order_relaxed);
  bus->reconnChan.Send(kReconnected);
}

bool NatsBus::Connected() const {
  // Also false before the first connect and while the client is reconnecting.
  return nc && natsConnection_Status(nc.get()) == NATS_CONN_STATUS_CONNECTED;
}

void NatsBus::OnClosed(natsConnection* nc, void* closure) {
  // The text ends in its own newline and is printed as a line, so an empty line follows.
  Println(Sprintf("%s Connection closed. Reason: %q\n", NowText(), LastConnectionError(nc)));
  auto* bus = static_cast<NatsBus*>(closure);
  std::lock_guard<std::mutex> lock(bus->mu_);
  bus->closedSeen_ = true;
  // Notified with mu_ held: the destructor cannot get past its wait, and destroy stateChanged_,
  // until this lock is released.
  bus->stateChanged_.notify_all();
}

NatsBus::~NatsBus() {
  if (!nc) return;  // never connected: the client holds nothing of ours
  // Closing first makes the watchers' fetches fail at once instead of waiting them out.
  natsConnection_Close(nc.get());
  reconnChan.Close();
  std::unique_lock<std::mutex> lock(mu_);
  // Two users of this object may remain: a run that has started, and the client's callbacks, of
  // which OnClosed is the last.
  stateChanged_.wait(lock, [&] { return (!running_ || runFinished_) && closedSeen_; });
  // Moved out under the lock but cleared after it is released. A running handler may need mu_ to
  // finish, and waiting for it with the lock held would deadlock.
  std::vector<Subscription> subscriptions = std::move(responderSubscriptions_);
  lock.unlock();
  subscriptions.clear();  // each waits for a handler still running
}

void NatsBus::AppendReplyers(Replyers more) {
  std::lock_guard<std::mutex> lock(mu_);
  replyers.insert(replyers.end(), more.begin(), more.end());
}

std::pair<Subscription, Error> NatsBus::Subscribe(std::string_view subject, MsgHandler handler) {
  return Subscription::Create(nc.get(), subject, "", std::move(handler));
}

Error NatsBus::Publish(std::string_view subject, std::string_view body) {
  // The client wants a zero-terminated subject, which a string_view does not promise; the body
  // goes with its length.
  const std::string subj(subject);
  const natsStatus s =
      natsConnection_Publish(nc.get(), subj.c_str(), body.data(), static_cast<int>(body.size()));
  return s == NATS_OK ? Error() : NatsStatusError(s);
}

void NatsBus::Quit() {
  natsConnection_Drain(nc.get());
  natsConnection_Close(nc.get());
}

std::pair<JsCtxPtr, Error> NatsBus::JetStream() {
  jsCtx* raw = nullptr;
  const natsStatus s = natsConnection_JetStream(&raw, nc.get(), nullptr);
  if (s != NATS_OK) return {nullptr, NatsStatusError(s)};
  // The caller owns the context.
  return {JsCtxPtr(raw), Error()};
}

}  // namespace comm
