/*
 * Covers the text form of identifiers and their generation. Parsing is checked through both Parse,
 * which reports bad text as an empty optional, and FromHex, which turns it into the zero
 * identifier.
 */
#include "doc/object_id.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ObjectId, ParseAcceptsExactlyTwentyFourHexDigits) {
  struct Case {
    const char* text;
    bool valid;
    const char* hex;  // the hex form when valid
  };
  const Case cases[] = {
      {"65f1a2b3c4d5e6f708192a3b", true, "65f1a2b3c4d5e6f708192a3b"},
      {"65F1A2B3C4D5E6F708192A3B", true, "65f1a2b3c4d5e6f708192a3b"},
      {"000000000000000000000000", true, "000000000000000000000000"},
      {"65f1a2b3c4d5e6f708192a3", false, ""},    // 23
      {"65f1a2b3c4d5e6f708192a3b0", false, ""},  // 25
      {"65f1a2b3c4d5e6f708192a3g", false, ""},
      {" 5f1a2b3c4d5e6f708192a3b", false, ""},
      {"0x f1a2b3c4d5e6f708192a3b", false, ""},
      {"", false, ""},
      {"not an id", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = doc::ObjectId::Parse(c.text);
    // Has to be an ASSERT, because the lines below dereference parsed.
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(parsed->Hex(), c.hex);
      EXPECT_EQ(doc::ObjectId::FromHex(c.text), *parsed);
    } else {
      // From FromHex alone, bad text and 24 zeros look the same; only Parse tells them apart.
      EXPECT_TRUE(doc::ObjectId::FromHex(c.text).IsZero());
    }
  }
}

TEST(ObjectId, ZeroIsTwentyFourZeros) {
  EXPECT_TRUE(doc::ObjectId().IsZero());
  EXPECT_EQ(doc::ObjectId().Hex(), std::string(24, '0'));
}

TEST(ObjectId, GeneratedIdentifiersAreDistinctAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::mutex mu;
  std::set<doc::ObjectId> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread gathers its identifiers without the lock, so that the Generate calls of
      // different threads can overlap; the mutex guards only the merge.
      std::vector<doc::ObjectId> mine;
      for (int i = 0; i < kEach; ++i) mine.push_back(doc::ObjectId::Generate());
      std::lock_guard lock(mu);
      seen.insert(mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  // A duplicate would collapse in the set and leave it short of 8 * 2000 = 16000. Reading it
  // without the lock is fine once all threads are joined.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(seen.count(doc::ObjectId()), 0u);
}

}  // namespace
