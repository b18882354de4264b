/*
 * Finds the addresses of the test servers and provides temporary folders and TCP ports. Lookup
 * serves the three address functions and throws when neither the environment nor the file has the
 * key. TempDir and HeldPort acquire in the constructor, throw on failure and release in the
 * destructor.
 */
#include "support/testbed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testbed {
namespace {

std::string Lookup(const char* key) {
  // A variable that is set but empty counts as not set.
  if (const char* v = std::getenv(key); v != nullptr && *v != '\0') return v;
  const std::string file = "/tmp/zarn-testbed-" + std::to_string(getppid()) + "/env";
  std::ifstream in(file);
  std::string line;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    // The match is tried at position 0 only, and the value may itself contain "=".
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  throw std::runtime_error(std::string("test bed: ") + key +
                           " is not set and no test bed runs for this ctest (" + file +
                           "); run the tests through ctest or scripts/testbed.sh run");
}

}  // namespace

std::string NatsUrl() { return Lookup("ZARN_TEST_NATS_URL"); }
std::string MongoUri() { return Lookup("ZARN_TEST_MONGO_URI"); }
std::string RedisAddr() { return Lookup("ZARN_TEST_REDIS_ADDR"); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zarn-test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

HeldPort::HeldPort(bool any_address) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(any_address ? INADDR_ANY : INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads back which port it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd_, 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // No destructor runs for an object whose constructor throws, so the socket is closed here.
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("no free port");
  }
  port_ = ntohs(addr.sin_port);
}

HeldPort::~HeldPort() { close(fd_); }

// The temporary closes its socket before the caller gets the number, so the port is not reserved.
int FreePort() { return HeldPort().port(); }

}  // namespace testbed
