#pragma once
// The request context of the HTTP engine: the request as read, the route's parameters, the
// answer being built, the values that middleware keeps for later handlers, and the handler
// chain with its position. One per request, used by one thread at a time.
#include <any>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/engine/url.h"
#include "doc/json_writer.h"

namespace api {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;
using Params = std::vector<std::pair<std::string, std::string>>;

// A file sent as an answer's body, after the head: the connection streams it from the file,
// so a large file is never held in memory. Owns the descriptor.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBody();
  FileBody(FileBody&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  FileBody& operator=(FileBody&& other) noexcept;
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";
inline constexpr std::string_view kTextContentType = "text/plain";

class Context {
 public:
  // `path` is the decoded request path; `raw_path` and `raw_query` are as sent (the parser
  // admits no control characters in them).
  Context(const Request& request, std::string path, std::string_view raw_path,
          std::string_view raw_query, std::string peer_ip);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- the request
  const Request& request() const { return request_; }
  std::string_view Method() const { return request_.method_string(); }
  const std::string& Path() const { return path_; }
  std::string_view RawPath() const { return raw_path_; }
  std::string_view RawQuery() const { return raw_query_; }
  std::string_view Header(std::string_view name) const;
  const std::string& Body() const { return request_.body(); }
  // The address of the connection's other end.
  const std::string& PeerIP() const { return peer_ip_; }
  // The client as forwarding proxies report it: the left-most X-Forwarded-For entry, else
  // X-Real-IP, else the peer. Entries that are not IP addresses are passed over.
  std::string ClientIP() const;

  // A route parameter (":id", "*filepath"); "" when the route has none of that name.
  std::string Param(std::string_view name) const;
  // The first value of a query parameter; no value when the query lacks it.
  std::optional<std::string> GetQuery(std::string_view key) const;
  std::string Query(std::string_view key) const { return GetQuery(key).value_or(""); }
  // A cookie's value, percent-decoded; no value when the request lacks it.
  std::optional<std::string> Cookie(std::string_view name) const;

  // --- the answer
  Response& response() { return response_; }
  const Response& response() const { return response_; }
  void Status(unsigned status) { response_.result(status); }
  void SetHeader(std::string_view name, std::string_view value) { response_.set(name, value); }
  void Data(unsigned status, std::string_view content_type, std::string body);
  // The answer's body is `file`, streamed after the head.
  void File(unsigned status, std::string_view content_type, FileBody file);
  template <typename T>
  void JSON(unsigned status, const T& value) {
    Data(status, kJsonContentType, doc::ToJson(value));
  }

  // --- the handler chain
  // Runs the handlers after the current one; a middleware calls it to wrap the rest.
  void Next();
  // The handlers after the current one do not run.
  void Abort() { index_ = kAborted; }
  void AbortWithStatus(unsigned status) {
    Status(status);
    Abort();
  }
  bool IsAborted() const { return index_ >= kAborted; }

  // --- values kept by middleware for later handlers of the same request
  void Set(std::string key, std::any value) { keys_[std::move(key)] = std::move(value); }
  const std::any* Get(std::string_view key) const;
  template <typename T>
  const T* GetAs(std::string_view key) const {
    const std::any* value = Get(key);
    return value != nullptr ? std::any_cast<T>(value) : nullptr;
  }

  // Used by the engine to start the request.
  void Run(const HandlersChain& global, const HandlersChain& route, Params params);
  Response TakeResponse() { return std::move(response_); }
  std::optional<FileBody> TakeFile() { return std::move(file_); }

 private:
  static constexpr std::size_t kAborted = static_cast<std::size_t>(1) << 30;

  const Request& request_;
  std::string path_;
  std::string_view raw_path_;
  std::string_view raw_query_;
  std::string peer_ip_;
  Params params_;
  mutable std::optional<QueryValues> query_;  // parsed on first use
  Response response_;
  std::optional<FileBody> file_;  // the body, when it is a file
  std::map<std::string, std::any, std::less<>> keys_;
  const HandlersChain* global_ = nullptr;
  const HandlersChain* route_ = nullptr;
  std::size_t index_ = 0;  // position in global_ followed by route_
};

}  // namespace api
