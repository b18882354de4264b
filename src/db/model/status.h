#pragma once
// The status codes of the stored records. Flags and states avoid 0, because a stored record
// leaves out every field whose value is 0.
#include <cstdint>

namespace model {

// Product.status
inline constexpr std::int64_t kProductListed = 1;     // the only status the product list shows
inline constexpr std::int64_t kProductUnlisted = -1;  // given when created without a status

// Order.status and OrderProduct.status
inline constexpr std::int64_t kOrderPlaced = -1;     // every new order and line; may be cancelled
inline constexpr std::int64_t kOrderDelivered = 1;   // set outside this service; may be completed
inline constexpr std::int64_t kOrderCompleted = 2;   // completed by the customer
inline constexpr std::int64_t kOrderCancelled = 3;   // cancelled by the customer

// Order.isCancel
inline constexpr std::int64_t kOrderOpen = 1;     // given at creation
inline constexpr std::int64_t kOrderClosed = -1;  // set when cancelled or completed

// Address.defualt
inline constexpr std::int64_t kAddressDefault = 1;
inline constexpr std::int64_t kAddressOther = -1;

}  // namespace model
