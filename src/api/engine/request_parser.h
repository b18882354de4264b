#pragma once
// The parser of one request, on Beast's HTTP/1 parser, with the checks a public server needs
// before a request goes further:
//   - a field name or value too long for the header store (65,534 bytes or more) is refused,
//     not thrown: in the head as too large (431), in a chunked trailer as malformed (400);
//   - a Transfer-Encoding whose last coding is not chunked leaves the body's end unknown, so
//     the request is refused (400) rather than read as bodiless with its body taken for the
//     next request;
//   - an HTTP/1.1 request without Host is refused (400).
// The request's bytes (its fields and its body) are taken from the process's budget before they
// are stored, and the body grows as its bytes arrive instead of being reserved whole for the
// length a client claims; past the budget the request is refused (503).
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "api/engine/byte_budget.h"
#include "api/engine/context.h"

namespace api {

enum class RequestError {
  field_too_large = 1,  // a head field the header store cannot hold
  trailer_too_large,    // the same in a chunked trailer
  unknown_body_length,  // Transfer-Encoding whose last coding is not chunked
  missing_host,         // HTTP/1.1 without Host
  over_budget,          // the process holds as many request bytes as it may
};

const boost::system::error_category& RequestErrorCategory();
boost::system::error_code MakeErrorCode(RequestError e);

// The status a request that could not be read is refused with; 0 when there is nobody to
// answer (the client left or stopped sending).
unsigned RefusalStatus(const boost::system::error_code& ec);

class RequestParser : public http::basic_parser<true> {
 public:
  // The largest field name or value the header store holds.
  static constexpr std::size_t kMaxFieldBytes = 65533;

  RequestParser(std::size_t header_limit, std::size_t body_limit, ByteBudget& budget);

  const Request& get() const { return request_; }
  // The request read, with what it holds of the budget; the parser is done with.
  std::pair<Request, BudgetHold> Release() { return {std::move(request_), std::move(hold_)}; }

 private:
  void on_request_impl(http::verb method, boost::beast::string_view method_string,
                       boost::beast::string_view target, int version,
                       boost::system::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::system::error_code&) override {}
  void on_field_impl(http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::system::error_code& ec) override;
  void on_header_impl(boost::system::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         boost::system::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view,
                            boost::system::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::system::error_code& ec) override;
  void on_finish_impl(boost::system::error_code&) override {}

  // Takes `n` more bytes for the request; false when the budget has not got them.
  bool Hold(std::size_t n) { return hold_.Resize(hold_.held() + n); }

  Request request_;
  BudgetHold hold_;
  std::size_t body_limit_;
};

}  // namespace api
