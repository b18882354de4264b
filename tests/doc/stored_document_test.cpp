// Documents read from the store: written to JSON straight from their bytes, and taken apart
// only when something looks inside. Whatever path a document takes, its JSON and its values
// must be those of the document taken apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "doc/bson.h"
#include "doc/scoped_tz.h"
#include "doc/value_json.h"

namespace {

// The same document, taken apart: its JSON comes from its entries.
doc::Document TakenApart(const doc::Document& d) {
  // begin() is called on a non-const copy, so the argument keeps its stored bytes and a test can
  // hold both forms of one document side by side.
  doc::Document copy = d;
  (void)copy.begin();  // handing out what could change it
  EXPECT_TRUE(copy.stored().empty());
  return copy;
}

doc::Document Read(const bson_t& b) {
  doc::Document d;
  EXPECT_FALSE(doc::FromBson(b, d));
  EXPECT_FALSE(d.stored().empty());
  return d;
}

// Random stored documents: keys that repeat, need escaping or share long prefixes; values of
// every BSON type; documents nested deeper than the plans are kept for.
class RandomDocuments {
 public:
  // A seed gives the same keys, types, lengths and nesting in each run, so a failure can be
  // repeated; the object ids still differ, since libbson makes them afresh.
  explicit RandomDocuments(unsigned seed) : random_(seed) {}

  doc::BsonPtr Make(int depth = 0) {
    doc::BsonPtr b = doc::NewBson();
    const int n = static_cast<int>(random_() % 12);
    for (int i = 0; i < n; ++i) Append(b.get(), Key(), depth);
    return b;
  }

  // Documents of one shape (the same keys and types in the same order), values differing.
  std::vector<doc::BsonPtr> SameShape(int count) {
    // One to ten keys are drawn once and used for each document; with 17 keys to draw from, a
    // shape may hold the same key twice.
    std::vector<std::string> keys;
    for (int i = static_cast<int>(random_() % 10) + 1; i > 0; --i) keys.push_back(Key());
    std::vector<doc::BsonPtr> out;
    for (int c = 0; c < count; ++c) {
      // A fresh generator with a fixed seed restarts the type sequence for each document, while
      // the values still come from random_. The remainder by 9 keeps to cases 0 to 8, which hold
      // no nested documents or arrays.
      const unsigned seed = 99;  // the same type sequence each time
      std::mt19937 types(seed);
      doc::BsonPtr b = doc::NewBson();
      for (const std::string& key : keys) AppendOfType(b.get(), key, static_cast<int>(types() % 9), 0);
      out.push_back(std::move(b));
    }
    return out;
  }

 private:
  // The two long keys differ only in their 31st and last byte, one onsaleTime key is the start of
  // the other, and \xff is not valid UTF-8, so comparing, ordering and escaping keys each meet
  // their hard cases.
  std::string Key() {
    static const char* const kKeys[] = {"_id",      "name",  "a",      "b",         "z",
                                        "Alpha",    "\xc3\xa9", "q\"uote", "<tag>&", "a\x01",
                                        "",         "onsaleTime", "onsaleTimeTime",
                                        "a-key-longer-than-sixteen-bytes", "a-key-longer-than-sixteen-bytez",
                                        "\xe2\x80\xa8", "\xff"};
    return kKeys[random_() % std::size(kKeys)];
  }

  std::string Text() {
    static const char* const kTexts[] = {"", "plain", "<b>&amp;</b>", "line\nbreak\t\"q\"",
                                         "\xe4\xb8\xad\xe6\x96\x87", "\xe2\x80\xa8", "bad \xc3(",
                                         "a text long enough to take the block scan more than once"};
    return kTexts[random_() % std::size(kTexts)];
  }

  void Append(bson_t* b, const std::string& key, int depth) {
    // Types 20 and 21 are the nested document and the array. From depth 10 on the draw stops at
    // 19, which is what ends the recursion.
    AppendOfType(b, key, static_cast<int>(random_() % (depth < 10 ? 22 : 20)), depth);
  }

  void AppendOfType(bson_t* b, const std::string& key, int type, int depth) {
    const char* k = key.c_str();
    const int n = static_cast<int>(key.size());
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    switch (type) {
      case 0: bson_append_int32(b, k, n, static_cast<std::int32_t>(random_())); break;
      // A 32-bit draw shifted by 20 stays below 2^52: not negative, and mostly too large for an
      // int32.
      case 1: bson_append_int64(b, k, n, static_cast<std::int64_t>(random_()) << 20); break;
      case 2: bson_append_double(b, k, n, static_cast<double>(random_() % 100000) / 100); break;
      case 3: bson_append_utf8(b, k, n, Text().c_str(), -1); break;
      case 4: bson_append_oid(b, k, n, &oid); break;
      // The factor 1001 moves the milliseconds along with the seconds: a draw of 5 adds 5005 ms,
      // so times with a fraction of a second occur.
      case 5: bson_append_date_time(b, k, n, 1714552200000 + static_cast<std::int64_t>(random_() % 100000000) * 1001); break;
      case 6: bson_append_bool(b, k, n, random_() % 2); break;
      case 7: bson_append_null(b, k, n); break;
      // This sum is 0.30000000000000004 as a double, which needs all 17 significant digits to read
      // back as the same number.
      case 8: bson_append_double(b, k, n, 0.1 + 0.2); break;
      case 9: {
        const std::uint8_t bytes[] = {1, 2, 3, 250};
        bson_append_binary(b, k, n, BSON_SUBTYPE_BINARY, bytes, sizeof bytes);
        break;
      }
      case 10: bson_append_regex(b, k, n, "^a.*", "mi"); break;
      case 11: bson_append_timestamp(b, k, n, 1700000000, 7); break;
      case 12: {
        bson_decimal128_t dec;
        bson_decimal128_from_string("-1.50E3", &dec);
        bson_append_decimal128(b, k, n, &dec);
        break;
      }
      case 13: bson_append_minkey(b, k, n); break;
      case 14: bson_append_maxkey(b, k, n); break;
      case 15: bson_append_code(b, k, n, "function() { return 1; }"); break;
      case 16: bson_append_symbol(b, k, n, "sym", -1); break;
      case 17: bson_append_dbpointer(b, k, n, "things", &oid); break;
      case 18: bson_append_undefined(b, k, n); break;
      case 19: {
        bson_t scope = BSON_INITIALIZER;
        bson_append_int32(&scope, "x", -1, 1);
        bson_append_code_with_scope(b, k, n, "x", &scope);
        bson_destroy(&scope);
        break;
      }
      case 20: {
        const doc::BsonPtr child = Make(depth + 1);
        bson_append_document(b, k, n, child.get());
        break;
      }
      default: {
        // Between begin and end `array` writes into the buffer of `b`, so nothing may be appended
        // to `b` itself until the end call closes it.
        bson_t array;
        bson_append_array_begin(b, k, n, &array);
        for (int i = static_cast<int>(random_() % 5); i > 0; --i) {
          Append(&array, std::to_string(i), depth + 1);
        }
        bson_append_array_end(b, &array);
      }
    }
  }

  std::mt19937 random_;
};

TEST(StoredDocument, JsonFromTheBytesIsTheJsonOfTheValues) {
  testtz::ScopedTimeZone tz("Asia/Shanghai");
  RandomDocuments make(2024);
  // Alone, in runs of one shape (so that kept plans are used) and in pages of mixed ones.
  std::vector<doc::BsonPtr> stored;
  for (int i = 0; i < 300; ++i) stored.push_back(make.Make());
  for (int i = 0; i < 30; ++i) {
    for (doc::BsonPtr& b : make.SameShape(4)) stored.push_back(std::move(b));
  }
  std::vector<doc::Document> page, page_taken_apart;
  for (const doc::BsonPtr& b : stored) {
    const doc::Document d = Read(*b);
    const doc::Document apart = TakenApart(d);
    ASSERT_EQ(doc::ToJson(d), doc::ToJson(apart));
    ASSERT_EQ(d, apart);
    ASSERT_FALSE(d.stored().empty()) << "looking inside keeps the bytes";
    page.push_back(d);
    page_taken_apart.push_back(apart);
  }
  doc::JsonWriter w, w_apart;
  w.BeginArray();
  w_apart.BeginArray();
  for (std::size_t i = 0; i < page.size(); ++i) {
    WriteJson(w, page[i]);
    WriteJson(w_apart, page_taken_apart[i]);
  }
  w.EndArray();
  w_apart.EndArray();
  EXPECT_EQ(w.str(), w_apart.str());
}

TEST(StoredDocument, ShapesThatLookAlikeAreNotMistaken) {
  // One after another at the same depth: the plan kept for one must not serve the next.
  struct Case {
    std::vector<std::pair<const char*, int>> members;
    const char* json;
  };
  // The order of the rows matters. Row two repeats a shape, row three changes only its last key,
  // and the abcdefgh pairs agree in their first eight bytes, so a comparison that stopped there
  // would take the two orders for one shape. In {a:1, b:2, a:3} the later a wins, giving
  // {"a":3,"b":2}.
  const Case cases[] = {
      {{{"b", 1}, {"a", 2}, {"c", 3}}, R"({"a":2,"b":1,"c":3})"},
      {{{"b", 1}, {"a", 2}, {"c", 3}}, R"({"a":2,"b":1,"c":3})"},
      {{{"b", 1}, {"a", 2}, {"d", 3}}, R"({"a":2,"b":1,"d":3})"},
      {{{"a", 1}, {"b", 2}, {"d", 3}}, R"({"a":1,"b":2,"d":3})"},
      {{{"a", 1}, {"b", 2}, {"a", 3}}, R"({"a":3,"b":2})"},
      {{{"a", 1}, {"b", 2}}, R"({"a":1,"b":2})"},
      {{{"a", 1}, {"b", 2}, {"b", 3}}, R"({"a":1,"b":3})"},
      {{{"onsaleTime", 1}, {"onsaleTimeTime", 2}}, R"({"onsaleTime":1,"onsaleTimeTime":2})"},
      {{{"onsaleTimeTime", 1}, {"onsaleTime", 2}}, R"({"onsaleTime":2,"onsaleTimeTime":1})"},
      {{{"abcdefgh1", 1}, {"abcdefgh0", 2}}, R"({"abcdefgh0":2,"abcdefgh1":1})"},
      {{{"abcdefgh0", 1}, {"abcdefgh1", 2}}, R"({"abcdefgh0":1,"abcdefgh1":2})"},
      {{}, "{}"},
  };
  for (const Case& c : cases) {
    doc::BsonPtr b = doc::NewBson();
    for (const auto& [key, value] : c.members) bson_append_int32(b.get(), key, -1, value);
    EXPECT_EQ(doc::ToJson(Read(*b)), c.json);
    // The same inside another document, one level deeper.
    doc::BsonPtr outer = doc::NewBson();
    bson_append_document(outer.get(), "in", -1, b.get());
    EXPECT_EQ(doc::ToJson(Read(*outer)), std::string(R"({"in":)") + c.json + "}");
  }
}

// A valid document with one element whose bytes are then broken.
doc::BsonPtr WithBrokenElement(const std::function<void(std::vector<std::uint8_t>&)>& breakIt,
                               std::vector<std::uint8_t>& bytes) {
  // The damage is done to the copy in `bytes`; the document returned stays intact. Each element is
  // a type byte, the key with its zero, then the value, which is what the offsets in the cases
  // count on.
  doc::BsonPtr b = doc::NewBson();
  bson_append_int32(b.get(), "first", -1, 1);
  bson_append_utf8(b.get(), "text", -1, "abc", -1);
  bson_t child;
  bson_append_document_begin(b.get(), "child", -1, &child);
  bson_append_int32(&child, "x", -1, 2);
  bson_append_document_end(b.get(), &child);
  bson_append_bool(b.get(), "flag", -1, true);
  bson_append_int32(b.get(), "last", -1, 3);
  const std::uint8_t* data = bson_get_data(b.get());
  bytes.assign(data, data + b->len);
  breakIt(bytes);
  return b;
}

std::size_t Find(const std::vector<std::uint8_t>& bytes, std::string_view what) {
  // Gives the offset of the first match. Without a match it gives bytes.size(), which is no valid
  // index, so the text looked for must occur in the document.
  const auto it = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
  return static_cast<std::size_t>(it - bytes.begin());
}

TEST(StoredDocument, BrokenElementsEndTheDocumentWhereLibbsonEndsIt) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> breakIt;
    const char* json;
    // False where the expected entries differ from those libbson's iterator yields; the key
    // comparison is then left out.
    bool as_libbson = true;  // stops where libbson's iterator stops
  };
  const auto set32 = [](Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  // Offsets follow from the layout: the text length lies at "text" + 5, past four letters and a
  // zero, and the type byte at "flag" - 1. The nested document takes 4 + 7 + 1 = 12 bytes. With 11
  // its last byte is the end of the value of x, which then no longer fits, so child is empty; the
  // outer document next meets the zero that closed the child and ends there, losing flag and last.
  const Case cases[] = {
      {"intact", [](Bytes&) {}, R"({"child":{"x":2},"first":1,"flag":true,"last":3,"text":"abc"})"},
      {"a text longer than the document",
       [&](Bytes& b) { set32(b, Find(b, "text") + 5, 1000); }, R"({"first":1})"},
      {"a text without its final zero", [&](Bytes& b) { b[Find(b, "abc") + 3] = 'd'; }, R"({"first":1})"},
      {"a text of length zero", [&](Bytes& b) { set32(b, Find(b, "text") + 5, 0); }, R"({"first":1})"},
      {"a nested document longer than the rest",
       [&](Bytes& b) { set32(b, Find(b, "child") + 6, 500); }, R"({"first":1,"text":"abc"})"},
      // libbson reads on inside it, taking the nested elements for the document's own.
      {"a nested document shorter than its frame",
       [&](Bytes& b) { set32(b, Find(b, "child") + 6, 4); }, R"({"first":1,"text":"abc"})", false},
      {"a nested document whose length is one short",
       [&](Bytes& b) { set32(b, Find(b, "child") + 6, 11); }, R"({"child":{},"first":1,"text":"abc"})"},
      {"a boolean that is neither 0 nor 1", [&](Bytes& b) { b[Find(b, "flag") + 5] = 2; },
       R"({"child":{"x":2},"first":1,"text":"abc"})"},
      {"an unknown type", [&](Bytes& b) { b[Find(b, "flag") - 1] = 0x55; },
       R"({"child":{"x":2},"first":1,"text":"abc"})"},
      {"a key that runs to the end",
       [&](Bytes& b) {
         // Each byte from the key on becomes 'k' except the final zero of the document, so the key
         // finds its end only there and no room is left for a value.
         const std::size_t at = Find(b, "last");
         std::memset(&b[at], 'k', b.size() - 1 - at);
       },
       R"({"child":{"x":2},"first":1,"flag":true,"text":"abc"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    WithBrokenElement(c.breakIt, bytes);
    // Only the bytes of the document are there to read, so that a read beyond them shows.
    const doc::Document d = doc::Document::FromStored(bytes.data(), bytes.size());
    EXPECT_EQ(doc::ToJson(d), c.json);
    const doc::Document apart = TakenApart(d);
    EXPECT_EQ(doc::ToJson(apart), c.json);
    // The keys libbson's iterator reads before it stops.
    std::vector<std::string> libbson_keys, keys;
    bson_iter_t it;
    // Succeeds even for the broken cases, because they leave the outer length and the final zero
    // untouched, and this call looks no further.
    ASSERT_TRUE(bson_iter_init_from_data(&it, bytes.data(), bytes.size()));
    while (bson_iter_next(&it)) libbson_keys.emplace_back(bson_iter_key(&it));
    // Entries keep the stored order, unlike the sorted JSON, so they can be compared directly with
    // the iterator's keys.
    for (const doc::Entry& e : apart) keys.push_back(e.key);
    if (c.as_libbson) {
      EXPECT_EQ(keys, libbson_keys);
    }
  }
}

TEST(StoredDocument, ChangesAndCopiesSeeTheSameEntries) {
  doc::BsonPtr b = doc::NewBson();
  bson_append_int32(b.get(), "n", -1, 1);
  bson_append_utf8(b.get(), "name", -1, "lamp", -1);
  const doc::Document read = Read(*b);

  doc::Document copy = read;
  EXPECT_FALSE(copy.stored().empty()) << "a copy as read writes from its bytes too";
  EXPECT_EQ(copy, read);

  doc::Document changed = read;
  changed.Set("isCollect", false);
  changed.Set("n", std::int32_t{2});
  EXPECT_TRUE(changed.stored().empty());
  EXPECT_EQ(doc::ToJson(changed), R"({"isCollect":false,"n":2,"name":"lamp"})");
  EXPECT_EQ(doc::ToJson(read), R"({"n":1,"name":"lamp"})") << "the original is unchanged";
  EXPECT_NE(changed, read);

  doc::Document erased = read;
  EXPECT_TRUE(erased.Erase("n"));
  EXPECT_EQ(doc::ToJson(erased), R"({"name":"lamp"})");

  doc::Document moved = std::move(copy);
  EXPECT_EQ(doc::ToJson(moved), R"({"n":1,"name":"lamp"})");
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(read.Find("name")->Get<std::string>(), "lamp");

  // Written back to the store, a document as read is the document that was read.
  const doc::BsonPtr written = doc::ToBson(read);
  ASSERT_EQ(written->len, b->len);
  EXPECT_EQ(std::memcmp(bson_get_data(written.get()), bson_get_data(b.get()), b->len), 0);
}

TEST(StoredDocument, ManyThreadsMayLookInsideAtOnce) {
  RandomDocuments make(7);
  std::vector<doc::BsonPtr> stored;
  for (int i = 0; i < 50; ++i) stored.push_back(make.Make());
  std::vector<doc::Document> shared;
  std::vector<std::string> want;
  for (const doc::BsonPtr& b : stored) {
    shared.push_back(Read(*b));
    // The expected text comes from a copy taken apart, so this thread does not look inside the
    // shared documents and the first looks are left to the threads below.
    want.push_back(doc::ToJson(TakenApart(shared.back())));
  }
  std::vector<std::thread> threads;
  // One counter per thread: each writes only its own element, so no lock is needed, and they are
  // read after all threads have joined.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread starts elsewhere, so that first looks inside meet.
      for (std::size_t k = 0; k < shared.size(); ++k) {
        // With 50 documents thread 1 starts at 7 and thread 7 at 49; each still visits all 50
        // once, wrapping around.
        const std::size_t i = (k + static_cast<std::size_t>(t) * 7) % shared.size();
        const doc::Document& d = shared[i];
        if (d.size() != static_cast<std::size_t>(d.end() - d.begin())) ++mismatches[t];
        // begin() may be dereferenced only when the document is not empty, hence the order of the
        // test.
        if (!d.empty() && d.Find(d.begin()->key) == nullptr) ++mismatches[t];
        if (doc::ToJson(d) != want[i]) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(StoredDocument, EachAnswerShowsTheZoneOfItsTime) {
  doc::BsonPtr b = doc::NewBson();
  bson_append_date_time(b.get(), "when", -1, 1714552200000);
  // One document serves both zones, so an offset or text remembered from the first answer would
  // show up in the second.
  const doc::Document d = Read(*b);
  {
    testtz::ScopedTimeZone tz("Asia/Shanghai");
    // The instant is 08:30 UTC: eight hours ahead gives 16:30, and New York, on summer time at
    // -04:00, gives 04:30.
    EXPECT_EQ(doc::ToJson(d), R"({"when":"2024-05-01T16:30:00+08:00"})");
  }
  {
    testtz::ScopedTimeZone tz("America/New_York");
    EXPECT_EQ(doc::ToJson(d), R"({"when":"2024-05-01T04:30:00-04:00"})");
    EXPECT_EQ(doc::ToJson(TakenApart(d)), R"({"when":"2024-05-01T04:30:00-04:00"})");
  }
}

}  // namespace
