#pragma once
// Runs an event loop's thread until the loop is stopped. Nothing a connection does ends the
// process: an exception that escapes a completion handler is logged once with its stack (the
// connection whose handler it was is dropped with it), and the loop goes on.
#include <boost/asio/io_context.hpp>
#include <string_view>

namespace api {

void RunGuarded(boost::asio::io_context& io, std::string_view name);

}  // namespace api
