#pragma once
// Cookie-backed sessions: the session's values travel in one cookie, signed with HMAC-SHA-256
// under the store's key and stamped with the time it was written, so a client can read but
// not forge or extend them. The middleware only makes the store reachable; the cookie is read
// when a handler first asks for the session and written only by Save, so routes that never
// touch the session send no cookie.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "api/engine/context.h"

namespace api {

struct SessionOptions {
  std::string cookie_name;
  std::string key;  // signing key
  std::chrono::seconds max_age{30 * 24 * 3600};
};

class Session {
 public:
  Session(Context& c, const SessionOptions& options);
  std::optional<std::string> Get(const std::string& key) const;
  void Set(const std::string& key, std::string value) { values_[key] = std::move(value); }
  void Delete(const std::string& key) { values_.erase(key); }
  void Clear() { values_.clear(); }
  // Writes the session's cookie into the answer.
  void Save();

 private:
  Context& c_;
  const SessionOptions& options_;
  std::map<std::string, std::string> values_;
};

HandlerFunc Sessions(SessionOptions options);

// The request's session, read from its cookie on first use; a missing, forged or expired
// cookie gives an empty session. The Sessions middleware must have run.
Session& DefaultSession(Context& c);

}  // namespace api
