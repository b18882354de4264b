// libFuzzer target: the JSON binder of one request record, the one named by ZARN_FUZZ_RECORD
// (fuzz/CMakeLists.txt makes a target for each). The input is a request body. What it binds
// (a body that fails still fills the fields it could) must be written back as JSON that binds
// again, without error, to the same record, and be stored as a document that decodes to the
// same record. A body that is not JSON fills nothing. Run by fuzz/run.sh; see HACKING.md.
#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "comm/json_read.h"
#include "db/model/address.h"
#include "db/model/collect.h"
#include "db/model/order_add_req.h"
#include "db/model/product.h"
#include "db/model/shop_cart.h"
#include "db/model/shop_cart_delete_batch_req.h"
#include "doc/record.h"

namespace {

// The body of the order creation: one request per supplier.
using OrderRequests = std::vector<model::OrderAddReq>;

using Bound = ZARN_FUZZ_RECORD;

// Field by field; numbers by value, so that -0 and 0 are the same price.
template <typename T>
bool Same(const T& a, const T& b);
template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b);
template <typename T>
bool Same(const std::optional<T>& a, const std::optional<T>& b);
template <doc::Record T>
bool Same(const T& a, const T& b);

template <typename T>
bool Same(const T& a, const T& b) {
  return a == b;
}
template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}
template <typename T>
bool Same(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}
template <doc::Record T>
bool Same(const T& a, const T& b) {
  bool same = true;
  doc::ForEachField<T>([&](const auto& def) { same = same && Same(a.*def.member, b.*def.member); });
  return same;
}

bool SameBytes(const bson_t& a, const bson_t& b) {
  return a.len == b.len && std::memcmp(bson_get_data(&a), bson_get_data(&b), a.len) == 0;
}

template <doc::Record T>
void CheckStored(const T& record) {
  const doc::BsonPtr stored = doc::ToBson(record);
  T read{};
  const comm::Error e = doc::FromBson(*stored, read);
  fuzzcheck::Require(!e, "the stored record decodes", e, doc::ToJson(record));
  fuzzcheck::Require(SameBytes(*stored, *doc::ToBson(read)),
                     "the stored record decodes to the same record", doc::ToJson(record),
                     doc::ToJson(read));
}

// Order requests are never stored as a whole; each is a record of its own.
template <typename T>
void CheckStored(const std::vector<T>& list) {
  for (const T& record : list) CheckStored(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Bound bound{};
  (void)doc::BindJson(body, bound);
  const std::string written = doc::ToJson(bound);

  boost::system::error_code not_json;
  (void)comm::ParseJson(body, not_json);
  if (not_json) {
    fuzzcheck::Require(written == doc::ToJson(Bound{}), "a body that is not JSON fills nothing",
                       written);
    return 0;
  }

  Bound again{};
  const comm::Error e = doc::BindJson(written, again);
  fuzzcheck::Require(!e, "the written record binds", e, written);
  fuzzcheck::Require(Same(bound, again), "the written record binds to the same record", written,
                     doc::ToJson(again));
  CheckStored(bound);
  return 0;
}
