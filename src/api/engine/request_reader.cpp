/*
 * Turns a connection's bytes into requests, one at a time: received bytes collect in one buffer
 * and the parser consumes them from its front. After Start, a caller alternates Parse with Room, a
 * read and Commit until the request is done, then calls Release. The buffer outlives the request,
 * so pipelined bytes wait there for the next parser.
 */
#include "api/engine/request_reader.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>

namespace api {
namespace {

// A read asks for at least this much room, and at most kLargestRead.
constexpr std::size_t kSmallestRead = 4096;
constexpr std::size_t kLargestRead = 64 * 1024;
// A read buffer larger than this after a request (a large head) is given back.
constexpr std::size_t kKeptBuffer = 16 * 1024;

}  // namespace

RequestReader::RequestReader(std::size_t header_limit, std::size_t body_limit, ByteBudget& budget)
    : header_limit_(header_limit), body_limit_(body_limit), budget_(budget), buffer_hold_(budget) {}

void RequestReader::Start() {
  parser_.emplace(header_limit_, body_limit_, budget_);
  head_read_ = false;
}

std::optional<boost::asio::mutable_buffer> RequestReader::Room() {
  const std::size_t room =
      std::clamp(buffer_.capacity() - buffer_.size(), kSmallestRead, kLargestRead);
  const std::size_t needed = buffer_.size() + room;
  if (needed > buffer_.capacity()) {
    // While the bytes move, the old and the new allocation are both held.
    const std::size_t grown = std::max(needed, buffer_.capacity() * 2);
    // The peak is charged before allocating: growing from 4096 to 8192 takes 12288, then settles
    // at 8192.
    if (!buffer_hold_.Resize(buffer_.capacity() + grown)) return std::nullopt;
    buffer_.reserve(grown);
    buffer_hold_.Resize(buffer_.capacity());
  }
  return buffer_.prepare(room);
}

RequestReader::Progress RequestReader::Parse(boost::system::error_code& ec) {
  ec = {};
  while (!parser_->is_done() && buffer_.size() > 0) {
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) {
      // An incomplete request is no failure; its unconsumed bytes stay in the buffer for the next
      // call.
      ec = {};
      break;
    }
    if (ec) return Progress::failed;
    if (!head_read_ && parser_->is_header_done()) {
      head_read_ = true;
      // Until now put stopped after the head, which gives the caller its pause; from here one put
      // takes as much body as it can.
      parser_->eager(true);
      return parser_->is_done() ? Progress::done : Progress::head_read;
    }
    // Without progress or an error the loop would spin forever.
    if (used == 0) break;
  }
  return parser_->is_done() ? Progress::done : Progress::need_more;
}

bool RequestReader::ExpectsContinue() const {
  const Request& head = parser_->get();
  return !parser_->is_done() && head.version() >= 11 &&
         boost::beast::iequals(head[http::field::expect], "100-continue");
}

std::pair<Request, BudgetHold> RequestReader::Release() {
  auto released = parser_->Release();
  // Parse needs a new Start after this.
  parser_.reset();
  return released;
}

void RequestReader::Trim() {
  // Unread bytes may belong to a pipelined request, so only an empty buffer is replaced.
  if (buffer_.size() == 0 && buffer_.capacity() > kKeptBuffer) {
    buffer_ = boost::beast::flat_buffer();
    buffer_hold_.Resize(0);
  }
}

void RequestReader::Drop() {
  parser_.reset();
  buffer_ = boost::beast::flat_buffer();
  buffer_hold_.Resize(0);
}

}  // namespace api
