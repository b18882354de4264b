/*
 * Builds a request from the parser's callbacks while charging its header fields and body to a byte
 * budget shared beyond this parser. Each callback can refuse the request by setting an error code,
 * and RefusalStatus later turns that code into the HTTP status to answer. Bytes are charged before
 * they are stored, so a refusal comes before the memory is taken.
 */
#include "api/engine/request_parser.h"

#include <algorithm>
#include <string>

namespace api {
namespace {

using boost::system::error_code;

class RequestErrors : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "zarn.http.request"; }
  std::string message(int value) const override {
    switch (static_cast<RequestError>(value)) {
      case RequestError::field_too_large:
        return "header field too large";
      case RequestError::trailer_too_large:
        return "trailer field too large";
      case RequestError::unknown_body_length:
        return "last transfer coding is not chunked";
      case RequestError::missing_host:
        return "missing required Host header";
      case RequestError::over_budget:
        return "request bytes over the process's budget";
    }
    return "request error";
  }
};

// The first allocation of a body: small bodies take one, large ones double from it.
constexpr std::size_t kFirstBodyReserve = 16 * 1024;

}  // namespace

const boost::system::error_category& RequestErrorCategory() {
  // One instance for the whole process, because error categories are compared by identity.
  static const RequestErrors category;
  return category;
}

error_code MakeErrorCode(RequestError e) { return {static_cast<int>(e), RequestErrorCategory()}; }

// Gives 0 when the error calls for no answer: one from outside the parser, such as a socket error,
// or a peer that closed between or within requests. An oversized trailer gets 400, unlike an
// oversized header field, which gets 431.
unsigned RefusalStatus(const error_code& ec) {
  if (ec.category() == RequestErrorCategory()) {
    switch (static_cast<RequestError>(ec.value())) {
      case RequestError::field_too_large:
        return 431;
      case RequestError::over_budget:
        return 503;
      default:
        return 400;
    }
  }
  // Any HTTP parser error would do here; it only serves to reach the category they share.
  if (ec.category() != http::make_error_code(http::error::bad_target).category()) return 0;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit) return 431;
  return 400;
}

RequestParser::RequestParser(std::size_t header_limit, std::size_t body_limit, ByteBudget& budget)
    : hold_(budget), body_limit_(body_limit) {
  // The parser's limit has 32 bits. Without the clamp a limit of 4294967296 would wrap to 0; with
  // it, it becomes 4294967295.
  this->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(header_limit, UINT32_MAX)));
  this->body_limit(body_limit);
}

void RequestParser::on_request_impl(http::verb method, boost::beast::string_view method_string,
                                    boost::beast::string_view target, int version, error_code&) {
  request_.target(target);
  if (method != http::verb::unknown) {
    request_.method(method);
  } else {
    // Keeps an unrecognized method as text, since setting the unknown verb itself throws.
    request_.method_string(method_string);
  }
  request_.version(version);
}

void RequestParser::on_field_impl(http::field name, boost::beast::string_view name_string,
                                  boost::beast::string_view value, error_code& ec) {
  // Name and value are measured separately, and each may be exactly the limit. Trailer fields are
  // told apart by the header being done already.
  if (name_string.size() > kMaxFieldBytes || value.size() > kMaxFieldBytes) {
    ec = MakeErrorCode(is_header_done() ? RequestError::trailer_too_large
                                        : RequestError::field_too_large);
    return;
  }
  // The header store keeps a copy of both texts, with a little bookkeeping.
  if (!Hold(name_string.size() + value.size() + 64)) {
    ec = MakeErrorCode(RequestError::over_budget);
    return;
  }
  request_.insert(name, name_string, value);
}

void RequestParser::on_header_impl(error_code& ec) {
  // These checks need the whole header, so they can't be made field by field. "gzip" alone is
  // refused because nothing marks the body's end, while "gzip, chunked" passes. A missing Host is
  // accepted below HTTP/1.1.
  if (request_.count(http::field::transfer_encoding) > 0 && !chunked()) {
    ec = MakeErrorCode(RequestError::unknown_body_length);
  } else if (request_.version() >= 11 && request_.count(http::field::host) == 0) {
    ec = MakeErrorCode(RequestError::missing_host);
  }
}

// The announced length reserves nothing: memory and budget follow the bytes that arrive.
void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

// With a limit of 1 MiB, a first piece of 1000 bytes reserves 16384. When 17000 are needed, the
// capacity doubles to 32768; under a limit of 20000 it would stop at 20000.
std::size_t RequestParser::on_body_impl(boost::beast::string_view body, error_code& ec) {
  std::string& stored = request_.body();
  const std::size_t needed = stored.size() + body.size();
  if (needed > stored.capacity()) {
    // Grown by doubling, from a first step, and never past the body limit (the parser refuses
    // a longer body), each step taken from the budget before it is allocated.
    const std::size_t grown = std::min(std::max({needed, stored.capacity() * 2, kFirstBodyReserve}),
                                       std::max(needed, body_limit_));
    // While the bytes move, the old and the new allocation are both held.
    const std::size_t old = stored.capacity();
    if (!Hold(grown)) {
      ec = MakeErrorCode(RequestError::over_budget);
      return 0;
    }
    stored.reserve(grown);
    // Gives back the old allocation's share once it is freed: growing from 16384 to 32768 holds
    // 49152 for the body during the move and 32768 after.
    hold_.Resize(hold_.held() - old);
  }
  stored.append(body.data(), body.size());
  return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                              error_code& ec) {
  // Chunks are joined into one body under the same growth and budget rules.
  return on_body_impl(body, ec);
}

}  // namespace api
