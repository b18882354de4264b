/*
 * Matches remote replies to waiting calls by number. Call enters the callback and its deadline in
 * two tables and then publishes with a reply subject that ends in the number. A reply, a failed
 * publish, the timer or the destructor later removes the entry under mu_, and whoever removes it
 * runs the callback, which is how each runs just once. Callbacks run with mu_ released, so they
 * may start another call.
 */
#include "remote_caller.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "comm/nats_errors.h"

namespace pack_proxy {
namespace {

std::string NewInbox() {
  natsInbox* raw = nullptr;
  // The C library allocates the inbox text, so it is copied and then freed.
  if (natsInbox_Create(&raw) != NATS_OK) throw std::runtime_error("no inbox for remote calls");
  std::string inbox(raw);
  natsInbox_Destroy(raw);
  return inbox;
}

}  // namespace

RemoteCaller::RemoteCaller(comm::NatsBus& remote) : remote_(remote), inbox_(NewInbox() + ".") {
  // The client subscribes again by itself after each reconnection.
  auto [sub, err] = remote_.Subscribe(inbox_ + "*", [this](comm::Msg& msg) { OnReply(msg); });
  // Thrown before timer_ starts: the destructor does not run for a half-built object, and
  // destroying a joinable thread would end the process.
  if (err) throw std::runtime_error("cannot take remote replies: " + err.Text());
  replies_ = std::move(sub);
  timer_ = std::thread([this] { ExpireCalls(); });
}

RemoteCaller::~RemoteCaller() {
  replies_ = comm::Subscription();
  std::unordered_map<std::uint64_t, Pending> left;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    // Calls that the timer has already taken are no longer in the table, so they are not ended a
    // second time below.
    left.swap(pending_);
    deadlines_.clear();
  }
  changed_.notify_all();
  timer_.join();
  for (auto& [id, call] : left) call.done("", comm::ErrConnectionClosed());
}

void RemoteCaller::Call(std::string_view subject, std::string_view body,
                        std::chrono::nanoseconds timeout, CallDone done) {
  // A time-out that has passed already has, before any reply could race with it.
  if (timeout.count() <= 0) return done("", comm::ErrNatsTimeout());
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = next_++;
    const auto now = Clock::now();
    // A time-out beyond what the clock can count waits as long as it can.
    const auto wait = std::min(std::chrono::duration_cast<Clock::duration>(timeout),
                               Clock::time_point::max() - now);
    const auto deadline = deadlines_.emplace(now + wait, id);
    // Entered before the request is published, since the reply can arrive before PublishRequest
    // returns.
    pending_.emplace(id, Pending{std::move(done), deadline});
    // The timer needs waking only for a new earliest deadline: if it sleeps for 5 more seconds, a
    // 2 second call must wake it, an 8 second call need not.
    if (deadline == deadlines_.begin()) changed_.notify_all();
  }
  if (comm::Error err = remote_.PublishRequest(subject, inbox_ + std::to_string(id), body)) {
    // Take comes back empty if the timer ended the call meanwhile; the error is then dropped.
    if (CallDone failed = Take(id)) failed("", err);
  }
}

CallDone RemoteCaller::Take(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto found = pending_.find(id);
  if (found == pending_.end()) return nullptr;
  CallDone done = std::move(found->second.done);
  deadlines_.erase(found->second.deadline);
  pending_.erase(found);
  return done;
}

void RemoteCaller::OnReply(comm::Msg& msg) {
  // The subscription matches only subjects below inbox_, so the prefix is there to cut; what
  // remains, such as "17", is the call's number.
  const std::string_view token = msg.Subject().substr(inbox_.size());
  std::uint64_t id = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), id);
  if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return;
  // The first reply answers the call; later ones find it gone.
  CallDone done = Take(id);
  if (!done) return;
  // The server reports a missing service as a message with no body, which would otherwise pass for
  // an empty answer.
  if (msg.IsNoResponders()) {
    done("", comm::ErrNoResponders());
  } else {
    done(std::string(msg.Data()), comm::Error());
  }
}

void RemoteCaller::ExpireCalls() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (deadlines_.empty()) {
      changed_.wait(lock);
      continue;
    }
    // A copy, because the wait releases mu_ and the entry may be erased meanwhile.
    const auto first = deadlines_.begin()->first;
    if (Clock::now() < first) {
      changed_.wait_until(lock, first);
      continue;
    }
    std::vector<CallDone> expired;
    const auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      // Both tables change together under mu_, so the number is sure to be found.
      const auto node = pending_.find(deadlines_.begin()->second);
      expired.push_back(std::move(node->second.done));
      pending_.erase(node);
      deadlines_.erase(deadlines_.begin());
    }
    lock.unlock();
    for (CallDone& done : expired) done("", comm::ErrNatsTimeout());
    lock.lock();
  }
}

}  // namespace pack_proxy
