#pragma once
// The one way this code base reads JSON text into a boost::json::value. It gives what
// boost::json::parse gives (same syntax, limits and errors), except that a number with a
// fraction or an exponent is read correctly rounded: Boost 1.81's own reading lands one unit in
// the last place off for about three in ten doubles of 17 significant digits, so prices and
// quantities sent by clients and other services would not read back as they were written.
#include <boost/json/value.hpp>

#include <cstddef>
#include <string_view>

namespace comm {

// The value of `text`, which must hold exactly one JSON value (surrounding white space
// allowed); null with `ec` set when it does not.
boost::json::value ParseJson(std::string_view text, boost::system::error_code& ec);

// The same, also giving how many characters were read (where the error is, on error).
boost::json::value ParseJson(std::string_view text, boost::system::error_code& ec,
                             std::size_t& used);

}  // namespace comm
