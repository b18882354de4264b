#pragma once
// The requests of one connection, read from the bytes it receives, one after the other: the
// read buffer, the parser of the current request, and what both hold of the process's budget.
// No socket here: the connection loop (server.cpp) reads into Room and feeds Parse, and a
// fuzzer or a test can feed it any bytes.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <optional>
#include <utility>

#include "api/engine/byte_budget.h"
#include "api/engine/request_parser.h"

namespace api {

class RequestReader {
 public:
  RequestReader(std::size_t header_limit, std::size_t body_limit, ByteBudget& budget);

  // Starts the next request; bytes already received for it (pipelined) are kept.
  void Start();

  // Room for the next read, taken from the budget first; no value when the budget has not
  // got it (the request is then refused with RequestError::over_budget).
  std::optional<boost::asio::mutable_buffer> Room();
  // `n` bytes were read into the room.
  void Commit(std::size_t n) { buffer_.commit(n); }

  enum class Progress {
    need_more,  // read more, into Room
    head_read,  // the head has just been read; Parse again for the body
    done,       // the request is whole: Release it
    failed,     // it cannot be read: the error says why (RefusalStatus)
  };
  // Parses what has been received.
  Progress Parse(boost::system::error_code& ec);
  // After head_read: whether the client waits for "100 Continue" before it sends the body.
  bool ExpectsContinue() const;

  // After done: the request, with what it holds of the budget.
  std::pair<Request, BudgetHold> Release();
  // Gives back a read buffer that grew for a large head, once it holds nothing.
  void Trim();
  // Gives back everything; nothing more is read.
  void Drop();

 private:
  std::size_t header_limit_;
  std::size_t body_limit_;
  ByteBudget& budget_;
  boost::beast::flat_buffer buffer_;
  BudgetHold buffer_hold_;  // the buffer's capacity
  std::optional<RequestParser> parser_;
  bool head_read_ = false;
};

}  // namespace api
