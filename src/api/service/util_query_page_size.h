#pragma once
// The paging and condition parameters that every list route reads from its query string:
// "page", "size" and "query".
//
//   page, size  absent or empty: 1 and 10; a decimal integer with an optional sign otherwise,
//               0 for a text that is not one, the nearest 64-bit limit beyond the range
//   query       a JSON object; of its entries only those whose key does not begin with "$"
//               (nor holds a NUL) and whose value is a text, a number (as a double) or a
//               boolean are kept, so a client's condition is always an equality, never an
//               operator
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/engine/context.h"
#include "db/repo/options.h"

namespace api {

struct PageQuery {
  std::int64_t Page = 1;
  std::int64_t Size = 10;
  repo::Map Query;
};

PageQuery UtilQueryPageSize(const Context& c);

// The pieces, for the routes that read only some of them.
std::int64_t ReadPageNumber(const std::optional<std::string>& text, std::int64_t fallback);
repo::Map ReadConditions(std::string_view json);

}  // namespace api
