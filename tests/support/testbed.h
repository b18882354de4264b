#pragma once
// Where the test bed's real servers are (scripts/testbed.sh). An environment variable that is
// set wins; else the file the CTest fixture wrote for the ctest process that started us.
#include <string>

namespace testbed {

std::string NatsUrl();    // nats://127.0.0.1:PORT
std::string MongoUri();   // mongodb://127.0.0.1:PORT
std::string RedisAddr();  // 127.0.0.1:PORT

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A TCP port held open (bound and listening) for as long as the object lives, so that nothing
// else can listen on it.
class HeldPort {
 public:
  // `any_address`: bound on all interfaces, as a server binds; else on 127.0.0.1 only.
  explicit HeldPort(bool any_address = false);
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int FreePort();

}  // namespace testbed
