/*
 * Gives a MongoDB client socket streams of its own, whose connects, reads and writes wait in
 * WaitReady instead of in the socket call. UseSuspendingTransport installs Initiate on the client;
 * for a host the driver wants to reach, Initiate opens a Unix or TCP socket, puts it in a Stream
 * and wraps that in the driver's buffered stream. The driver then calls the functions that
 * NewStream put into the table. A Stream carries two flags between calls: WriteV tells the next
 * ReadV to wait first, and a wait that ran out is kept for TimedOut.
 */
#include "comm/mongo_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "comm/blocking.h"

namespace comm {
namespace {

using Clock = std::chrono::steady_clock;

// Not one of the driver's own stream types.
constexpr int kStreamType = 0x7A52;
// What the driver's own transport buffers of each connection's input.
constexpr std::size_t kReadBuffer = 1024;
constexpr std::int32_t kDefaultConnectTimeoutMs = 10000;

struct Stream {
  mongoc_stream_t vtable;  // first: the driver sees a mongoc_stream_t*
  int fd = -1;
  // Cleared at the start of ReadV and WriteV, so it speaks for the latest of those calls.
  bool timed_out = false;
  // The last call sent a request: its answer cannot be there yet, so the next read waits
  // before it tries.
  bool awaiting_answer = false;
};

// Valid only for streams made by NewStream: the cast relies on vtable sitting at offset zero.
Stream* Of(mongoc_stream_t* stream) { return reinterpret_cast<Stream*>(stream); }

// A deadline `timeout_ms` from now; negative: none.
class Deadline {
 public:
  explicit Deadline(std::int32_t timeout_ms)
      : unlimited_(timeout_ms < 0), at_(Clock::now() + std::chrono::milliseconds(timeout_ms)) {}
  // Milliseconds left, never negative; -1 when unlimited.
  int Left() const {
    if (unlimited_) return -1;
    // Rounded up, so that 0.3 ms left gives 1 and not 0, which would count as run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  bool unlimited_;
  Clock::time_point at_;
};

// Drops the first `n` bytes of the buffers from `first` on; returns the first buffer left.
std::size_t Advance(std::vector<iovec>& iov, std::size_t first, std::size_t n) {
  // With buffers of 4 and 6 bytes and n = 7, the first is passed whole, n drops to 3, and the
  // second starts 3 bytes further on with 3 left. The >= also steps over empty buffers.
  while (first < iov.size() && n >= iov[first].iov_len) {
    n -= iov[first].iov_len;
    ++first;
  }
  if (first < iov.size()) {
    iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + n;
    iov[first].iov_len -= n;
  }
  return first;
}

// Waits for the socket until the deadline; false with errno set when it failed or ran out.
bool Await(Stream* s, short events, const Deadline& deadline) {
  const int left = deadline.Left();
  // A call with timeout 0 therefore fails as soon as it would have to wait.
  if (left == 0) {
    s->timed_out = true;
    errno = ETIMEDOUT;
    return false;
  }
  const int ready = WaitReady(s->fd, events, left);
  if (ready > 0) return true;
  if (ready == 0) {
    s->timed_out = true;
    errno = ETIMEDOUT;
  }
  return false;
}

ssize_t ReadV(mongoc_stream_t* stream, mongoc_iovec_t* buffers, std::size_t count,
              std::size_t min_bytes, std::int32_t timeout_ms) {
  Stream* s = Of(stream);
  s->timed_out = false;
  std::vector<iovec> iov(buffers, buffers + count);
  std::size_t wanted = 0;
  for (const iovec& b : iov) wanted += b.iov_len;
  // A minimum of 0 becomes 1, and one larger than the buffers becomes their total, since the loop
  // could never reach it. With no room at all the loop is skipped.
  min_bytes = std::min(std::max<std::size_t>(min_bytes, 1), wanted);
  // One deadline covers the whole call, however many waits it takes.
  const Deadline deadline(timeout_ms);
  std::size_t got = 0;
  std::size_t first = 0;
  if (s->awaiting_answer) {
    // Cleared before the wait, so after a timeout the next read tries the socket first.
    s->awaiting_answer = false;
    if (!Await(s, POLLIN, deadline)) return -1;
  }
  while (got < min_bytes) {
    const ssize_t n = ::readv(s->fd, iov.data() + first, static_cast<int>(iov.size() - first));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      first = Advance(iov, first, static_cast<std::size_t>(n));
      continue;
    }
    // End of input is not an error: the count may be below min_bytes, or 0.
    if (n == 0) return static_cast<ssize_t>(got);  // the server closed the connection
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!Await(s, POLLIN, deadline)) return -1;
  }
  return static_cast<ssize_t>(got);
}

ssize_t WriteV(mongoc_stream_t* stream, mongoc_iovec_t* buffers, std::size_t count,
               std::int32_t timeout_ms) {
  Stream* s = Of(stream);
  s->timed_out = false;
  std::vector<iovec> iov(buffers, buffers + count);
  std::size_t total = 0;
  for (const iovec& b : iov) total += b.iov_len;
  const Deadline deadline(timeout_ms);
  std::size_t sent = 0;
  std::size_t first = 0;
  while (sent < total) {
    msghdr message{};
    message.msg_iov = iov.data() + first;
    message.msg_iovlen = iov.size() - first;
    // sendmsg takes flags where writev does not; MSG_NOSIGNAL turns a write to a closed peer into
    // EPIPE instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = ::sendmsg(s->fd, &message, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      first = Advance(iov, first, static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!Await(s, POLLOUT, deadline)) return -1;
  }
  // Reached only once all bytes are out, partial sends having been continued by the loop.
  s->awaiting_answer = true;
  return static_cast<ssize_t>(sent);
}

int Close(mongoc_stream_t* stream) {
  Stream* s = Of(stream);
  if (s->fd < 0) return 0;
  const int rc = ::close(s->fd);
  // Makes a second close harmless, such as the one in Destroy after the driver has closed the
  // stream: the number may belong to another file by then.
  s->fd = -1;
  return rc;
}

void Destroy(mongoc_stream_t* stream) {
  Close(stream);
  delete Of(stream);
}

// WriteV holds no bytes back, so there is nothing to flush.
int Flush(mongoc_stream_t*) { return 0; }

int SetSockOpt(mongoc_stream_t* stream, int level, int name, void* value, mongoc_socklen_t size) {
  return ::setsockopt(Of(stream)->fd, level, name, value, size);
}

mongoc_stream_t* BaseStream(mongoc_stream_t*) { return nullptr; }

bool CheckClosed(mongoc_stream_t* stream) {
  Stream* s = Of(stream);
  if (s->fd < 0) return true;
  pollfd entry{s->fd, POLLIN, 0};
  // Does not wait; a quiet socket counts as open.
  if (::poll(&entry, 1, 0) <= 0) return false;
  if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  char byte = 0;
  // Readable with zero bytes to peek means that the peer has closed. Real data stays in the socket
  // for the next ReadV.
  return ::recv(s->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

ssize_t Poll(mongoc_stream_poll_t* streams, std::size_t count, std::int32_t timeout_ms) {
  std::vector<pollfd> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Each entry has to be a Stream from NewStream, since its fd is read through Of.
    entries[i] = pollfd{Of(streams[i].stream)->fd, static_cast<short>(streams[i].events), 0};
  }
  WillBlock();
  const int n = ::poll(entries.data(), entries.size(), timeout_ms);
  for (std::size_t i = 0; i < count && n > 0; ++i) streams[i].revents = entries[i].revents;
  return n;
}

void Failed(mongoc_stream_t* stream) { Destroy(stream); }

bool TimedOut(mongoc_stream_t* stream) { return Of(stream)->timed_out; }

// EINTR and EAGAIN are already dealt with inside ReadV and WriteV.
bool ShouldRetry(mongoc_stream_t*) { return false; }

// Takes over fd, which Close or Destroy later closes. The vtable has no initializer, so a function
// the driver may call must be assigned here.
mongoc_stream_t* NewStream(int fd) {
  auto* s = new Stream;
  s->fd = fd;
  s->vtable.type = kStreamType;
  s->vtable.destroy = Destroy;
  s->vtable.close = Close;
  s->vtable.flush = Flush;
  s->vtable.writev = WriteV;
  s->vtable.readv = ReadV;
  s->vtable.setsockopt = SetSockOpt;
  s->vtable.get_base_stream = BaseStream;
  s->vtable.check_closed = CheckClosed;
  s->vtable.poll = Poll;
  s->vtable.failed = Failed;
  s->vtable.timed_out = TimedOut;
  s->vtable.should_retry = ShouldRetry;
  return &s->vtable;
}

// A connected non-blocking socket to `address`, or -1 with errno set.
int Connect(const sockaddr* address, socklen_t size, int family, const Deadline& deadline) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (family != AF_UNIX) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  }
  int rc = ::connect(fd, address, size);
  if (rc != 0 && errno == EINPROGRESS) {
    const int left = deadline.Left();
    const int ready = left == 0 ? 0 : WaitReady(fd, POLLOUT, left);
    if (ready > 0) {
      // Writable only means that the attempt has ended. SO_ERROR says how: 0 for connected, or a
      // code such as ECONNREFUSED, which moves into errno.
      int failure = 0;
      socklen_t length = sizeof failure;
      rc = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
      if (rc == 0 && failure != 0) {
        errno = failure;
        rc = -1;
      }
    } else {
      if (ready == 0) errno = ETIMEDOUT;
      rc = -1;
    }
  }
  if (rc != 0) {
    // close may change errno, so the cause is kept across it.
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

int ConnectUnix(const mongoc_host_list_t& host, const Deadline& deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= leaves room for the final zero that strcpy writes: a 108-byte sun_path takes at most
  // 107 characters.
  if (std::strlen(host.host) >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(address.sun_path, host.host);
  return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address, AF_UNIX, deadline);
}

int ConnectTcp(const mongoc_host_list_t& host, const Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = host.family;
  hints.ai_socktype = SOCK_STREAM;
  const std::string port = std::to_string(host.port);
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.host, port.c_str(), &hints, &found) != 0) {
    // getaddrinfo reports through its own codes, so errno is set here for the caller.
    errno = EHOSTUNREACH;
    return -1;
  }
  int fd = -1;
  // The addresses share one deadline, which began before the lookup. Once it has run out, a later
  // address succeeds only if its connect finishes at once.
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = Connect(a->ai_addr, a->ai_addrlen, a->ai_family, deadline);
  }
  const int failure = errno;
  ::freeaddrinfo(found);
  errno = failure;
  return fd;
}

mongoc_stream_t* Initiate(const mongoc_uri_t* uri, const mongoc_host_list_t* host, void*,
                          bson_error_t* error) {
  const Deadline deadline(mongoc_uri_get_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS,
                                                         kDefaultConnectTimeoutMs));
  const int fd = host->family == AF_UNIX ? ConnectUnix(*host, deadline) : ConnectTcp(*host, deadline);
  if (fd < 0) {
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT,
                   "Failed to connect to target host: %s", host->host_and_port);
    return nullptr;
  }
  return mongoc_stream_buffered_new(NewStream(fd), kReadBuffer);
}

}  // namespace

void UseSuspendingTransport(mongoc_client_t* client) {
  // The streams here carry plain bytes, so a client whose URI asks for TLS keeps the driver's
  // transport.
  if (mongoc_uri_get_tls(mongoc_client_get_uri(client))) return;
  mongoc_client_set_stream_initiator(client, Initiate, nullptr);
}

}  // namespace comm
