#pragma once
// URL pieces the engine needs: percent-decoding, query strings, path cleaning and joining.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace api {

// The decoded form of a path or query component; no value when an escape is malformed.
// In a query component "+" stands for a space.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// The pairs of a query string in their order; pairs with a malformed escape or a ";" are
// skipped, as browsers and the platform's clients expect.
using QueryValues = std::vector<std::pair<std::string, std::string>>;
QueryValues ParseQuery(std::string_view raw_query);

// The shortest lexically equivalent absolute path: "." and ".." resolved, never above "/",
// repeated slashes folded. "a/../../b" gives "/b".
std::string CleanPath(std::string_view path);

// The group prefix and a route path joined into one clean path; a trailing slash of the
// relative path is kept.
std::string JoinPaths(std::string_view absolute, std::string_view relative);

}  // namespace api
