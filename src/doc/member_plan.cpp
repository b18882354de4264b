/*
 * Works out the order in which a document's members are written, with their escaped keys, and
 * keeps the result per thread. PlanFor tests the plan kept at the current depth with Fits and
 * calls Make only on a mismatch. PlanDepth moves that depth, so a nested document does not
 * overwrite the plan its parent is still using.
 */
#include "doc/member_plan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "comm/json_text.h"

namespace doc {

namespace {

// The first eight bytes of a key as a big-endian number: comparing them mostly decides.
std::uint64_t KeyPrefix(std::string_view key) {
  std::uint64_t prefix = 0;
  const std::size_t n = std::min<std::size_t>(key.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    // The first byte goes highest: "ab" gives 0x6162000000000000. Missing bytes count as zeros.
    prefix |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
  }
  return prefix;
}

// Keys are short: compared in two overlapping words rather than by a call.
bool SameBytes(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto half = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  // For 11 bytes the words cover 0 to 7 and 3 to 10.
  if (n >= 8) return word(a) == word(b) && word(a + n - 8) == word(b + n - 8);
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

constexpr std::size_t kKeptDepths = 8;
thread_local std::size_t depth = 0;
thread_local std::array<MemberPlan, kKeptDepths> kept;

}  // namespace

void MemberPlan::Make(const KeyList& keys) {
  keys_.clear();
  key_ends_.clear();
  for (const std::string_view key : keys) {
    keys_.append(key);
    // The ends tell "ab", "c" (2, 3) from "a", "bc" (1, 3), whose joined bytes are equal.
    key_ends_.push_back(static_cast<std::uint32_t>(keys_.size()));
  }

  struct Keyed {
    std::uint64_t prefix;
    std::uint32_t member;
  };
  boost::container::small_vector<Keyed, 32> sorted;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    sorted.push_back({KeyPrefix(keys[i]), static_cast<std::uint32_t>(i)});
  }
  // Equal prefixes need the full comparison. The position decides between equal keys, since
  // std::sort does not keep their order.
  std::sort(sorted.begin(), sorted.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (const int order = keys[a.member].compare(keys[b.member]); order != 0) return order < 0;
    return a.member < b.member;
  });

  written_.clear();
  json_.clear();
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::string_view key = keys[sorted[i].member];
    // Keys b, a, b sort to positions 1, 0, 2; position 0 is skipped, leaving 1 and 2.
    if (i + 1 < sorted.size() && keys[sorted[i + 1].member] == key) continue;
    comm::AppendJsonString(json_, key);
    json_.push_back(':');
    written_.push_back({sorted[i].member, static_cast<std::uint32_t>(json_.size())});
  }
}

bool MemberPlan::Fits(const KeyList& keys) const {
  if (keys.size() != key_ends_.size()) return false;
  std::uint32_t begin = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t end = key_ends_[i];
    // The size test comes first, so SameBytes stays inside both keys.
    if (keys[i].size() != end - begin || !SameBytes(keys[i].data(), keys_.data() + begin, keys[i].size())) {
      return false;
    }
    begin = end;
  }
  return true;
}

const MemberPlan& PlanFor(const KeyList& keys, MemberPlan& own) {
  // A kept plan is overwritten in place, so the reference holds its content only until the next
  // call at this depth on the same thread.
  MemberPlan& plan = depth < kKeptDepths ? kept[depth] : own;
  if (!plan.Fits(keys)) plan.Make(keys);
  return plan;
}

PlanDepth::PlanDepth() { ++depth; }
PlanDepth::~PlanDepth() { --depth; }

}  // namespace doc
