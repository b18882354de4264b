#pragma once
// Where the storefront's records live. The default database is the one named by the MongoDB
// connection string the service receives; the supplier directory is a database of its own.
#include <string_view>

namespace model {

inline constexpr std::string_view kProductCollection = "product";
inline constexpr std::string_view kAssetCollection = "assets";
inline constexpr std::string_view kCollectCollection = "collect";
inline constexpr std::string_view kShopCartCollection = "shopCart";
inline constexpr std::string_view kOrderCollection = "order";
inline constexpr std::string_view kAddressCollection = "address";

inline constexpr std::string_view kSupplyDatabase = "supply-user";
inline constexpr std::string_view kSupplyCollection = "users";

}  // namespace model
