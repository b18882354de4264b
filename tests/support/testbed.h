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

// A free TCP port on 127.0.0.1 at the time of the call.
int FreePort();

}  // namespace testbed
