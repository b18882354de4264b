/*
 * Reads client address, query values and cookies out of a request on demand, and steps through the
 * handler chain. Run stores the two handler lists and starts Next; a middleware may call Next
 * again, and all these nested loops share index_, which is also how Abort stops them. Data and
 * File each clear the other's body, so the last one called decides the answer. The context holds a
 * reference to the request and views of its raw path and query, so their owner must outlive it.
 */
#include "api/engine/context.h"

#include <unistd.h>

#include <boost/asio/ip/address.hpp>

namespace api {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The text when it is an IP address, so that nothing else reaches an access line.
std::optional<std::string> AsAddress(std::string_view text) {
  boost::system::error_code ec;
  // The error-code form reports bad text through ec instead of throwing, so a malformed header
  // cannot end the request.
  const auto address = boost::asio::ip::make_address(std::string(Trim(text)), ec);
  if (ec) return std::nullopt;
  return address.to_string();
}

}  // namespace

Context::Context(const Request& request, std::string path, std::string_view raw_path,
                 std::string_view raw_query, std::string peer_ip)
    : request_(request),
      path_(std::move(path)),
      raw_path_(raw_path),
      raw_query_(raw_query),
      peer_ip_(std::move(peer_ip)) {
  response_.version(request.version());
  response_.result(http::status::ok);
}

std::string_view Context::Header(std::string_view name) const {
  const auto it = request_.find(name);
  if (it == request_.end()) return {};
  return {it->value().data(), it->value().size()};
}

std::string Context::ClientIP() const {
  if (const std::string_view forwarded = Header("X-Forwarded-For"); !forwarded.empty()) {
    // Only the first entry is tried: when it does not parse, the search moves on to X-Real-IP and
    // not to the next entry of the list.
    if (auto address = AsAddress(forwarded.substr(0, forwarded.find(',')))) return *address;
  }
  if (const std::string_view real = Header("X-Real-IP"); !real.empty()) {
    if (auto address = AsAddress(real)) return *address;
  }
  return peer_ip_;
}

std::string Context::Param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

std::optional<std::string> Context::GetQuery(std::string_view key) const {
  // Parsed at most once per request, and not at all when no handler asks for a query value.
  if (!query_) query_ = ParseQuery(raw_query_);
  for (const auto& [k, v] : *query_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<std::string> Context::Cookie(std::string_view name) const {
  // A request may carry several Cookie fields. Beast keeps fields of the same name next to each
  // other, so the walk can stop at the first field with another name.
  for (auto it = request_.find(http::field::cookie);
       it != request_.end() && it->name() == http::field::cookie; ++it) {
    std::string_view rest = it->value();
    while (!rest.empty()) {
      const std::size_t semi = rest.find(';');
      const std::string_view pair = Trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const std::size_t eq = pair.find('=');
      // A piece without "=" is skipped, names are compared with their letter case, and the first
      // match wins.
      if (eq == std::string_view::npos || Trim(pair.substr(0, eq)) != name) continue;
      std::string_view value = Trim(pair.substr(eq + 1));
      // The size check keeps a value that is a single quote character from counting as both the
      // opening and the closing quote.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // A value that does not decode is returned as it was sent, so the caller still sees that the
      // cookie exists.
      if (auto decoded = PercentDecode(value, true)) return decoded;
      return std::string(value);
    }
  }
  return std::nullopt;
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

FileBody& FileBody::operator=(FileBody&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor does not close the descriptor this object now
    // owns.
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

void Context::File(unsigned status, std::string_view content_type, FileBody file) {
  response_.result(status);
  response_.set(http::field::content_type, content_type);
  response_.body().clear();
  file_ = std::move(file);
}

void Context::Data(unsigned status, std::string_view content_type, std::string body) {
  response_.result(status);
  response_.set(http::field::content_type, content_type);
  response_.body() = std::move(body);
  file_.reset();
}

// The pointer stays good while the context lives, since map nodes do not move; a later Set of the
// same key replaces the value behind it.
const std::any* Context::Get(std::string_view key) const {
  const auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : &it->second;
}

void Context::Run(const HandlersChain& global, const HandlersChain& route, Params params) {
  global_ = &global;
  route_ = &route;
  params_ = std::move(params);
  index_ = 0;
  Next();
}

void Context::Next() {
  // Each handler runs once: a middleware that calls Next runs the rest inside itself, and the
  // loop here goes on only with what it has not run.
  const std::size_t total = global_->size() + route_->size();
  while (index_ < total) {
    // Advanced before the call, so that a nested Next starts at the following handler; otherwise a
    // middleware would run itself again. With 2 global handlers and 1 of the route, index 2 picks
    // the route's first. Abort puts index_ far above total, which ends every enclosing loop.
    const std::size_t current = index_++;
    const HandlerFunc& handler =
        current < global_->size() ? (*global_)[current] : (*route_)[current - global_->size()];
    handler(*this);
  }
}

}  // namespace api
