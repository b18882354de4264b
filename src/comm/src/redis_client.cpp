/*
 * Runs Redis commands over one hiredis connection that is opened on first use. Do takes the mutex,
 * connects if there is no context, and passes the arguments to Command, which turns the C reply
 * into a RedisReply. A transport failure drops the context, so the call that meets it fails and
 * the next one connects again.
 */
#include "comm/redis_client.h"

#include <hiredis/hiredis.h>

#include "comm/blocking.h"
#include "comm/c_handle.h"

namespace comm {
namespace {

// The client's defaults: five seconds to connect, three for each reply.
constexpr timeval kDialTimeout{5, 0};
constexpr timeval kReadTimeout{3, 0};

// Copies the reply recursively, so the result stays valid after the C reply is freed. Nil and the
// types not listed keep the default-constructed type.
RedisReply Convert(const redisReply& r) {
  RedisReply out;
  switch (r.type) {
    case REDIS_REPLY_STATUS:
      out.type = RedisReply::Type::kStatus;
      out.text.assign(r.str, r.len);
      break;
    case REDIS_REPLY_STRING:
      out.type = RedisReply::Type::kString;
      out.text.assign(r.str, r.len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = RedisReply::Type::kInteger;
      out.integer = r.integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = RedisReply::Type::kArray;
      for (std::size_t i = 0; i < r.elements; ++i) out.elements.push_back(Convert(*r.element[i]));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

void RedisClient::ContextDeleter::operator()(redisContext* c) const { redisFree(c); }

RedisClient::RedisClient(RedisOptions options) : options_(std::move(options)) {}

RedisClient::~RedisClient() = default;

// Needs a non-null context_ and mu_ held; Do and Connect both call it that way. Arguments go by
// pointer and length, so they may contain spaces or zero bytes.
std::pair<RedisReply, Error> RedisClient::Command(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  WillBlock();
  const std::unique_ptr<redisReply, CDeleter<freeReplyObject>> reply(static_cast<redisReply*>(
      redisCommandArgv(context_.get(), static_cast<int>(argv.size()), argv.data(),
                       lengths.data())));
  if (!reply) {
    // The text belongs to the context, so it has to be copied before the reset frees it.
    Error err("redis: " + std::string(context_->errstr));
    context_.reset();  // the connection is in an unknown state: start afresh next time
    return {RedisReply{}, err};
  }
  // An error reply from the server leaves the connection usable, so the context is kept.
  if (reply->type == REDIS_REPLY_ERROR) {
    return {RedisReply{}, Error(std::string(reply->str, reply->len))};
  }
  return {Convert(*reply), Error()};
}

Error RedisClient::Connect() {
  // The last colon separates the port: "localhost:6379" gives host "localhost" and port 6379.
  const auto colon = options_.Addr.rfind(':');
  if (colon == std::string::npos) return Error("redis: address " + options_.Addr + " has no port");
  const std::string host = options_.Addr.substr(0, colon);
  const int port = std::atoi(options_.Addr.c_str() + colon + 1);
  context_.reset(redisConnectWithTimeout(host.c_str(), port, kDialTimeout));
  if (!context_) return Error("redis: out of memory");
  if (context_->err != 0) {
    Error err("redis: dial " + options_.Addr + ": " + context_->errstr);
    context_.reset();
    return err;
  }
  redisSetTimeout(context_.get(), kReadTimeout);
  std::vector<std::vector<std::string>> setup;
  // Authentication is queued before SELECT, because a server that requires a password refuses
  // other commands until then. Without a user name the one-argument form of AUTH is sent.
  if (!options_.Password.empty() || !options_.Username.empty()) {
    setup.push_back(options_.Username.empty()
                        ? std::vector<std::string>{"AUTH", options_.Password}
                        : std::vector<std::string>{"AUTH", options_.Username, options_.Password});
  }
  if (options_.DB != 0) setup.push_back({"SELECT", std::to_string(options_.DB)});
  for (const auto& command : setup) {
    if (auto [reply, err] = Command(command); err) {
      // A connection that is not fully set up must not stay behind, or the next Do would use it
      // without login or on the wrong database.
      context_.reset();
      return err;
    }
  }
  return Error();
}

std::pair<RedisReply, Error> RedisClient::Do(const std::vector<std::string>& args) {
  // Held for the whole round trip: hiredis contexts are not thread-safe, and replies arrive in the
  // order of the commands.
  std::lock_guard<std::mutex> lock(mu_);
  if (!context_) {
    if (Error err = Connect()) return {RedisReply{}, err};
  }
  return Command(args);
}

Error RedisClient::Ping() { return Do({"PING"}).second; }

}  // namespace comm
