// Store requests per second of the bare C driver, the yardstick of the store benchmarks: THREADS
// threads, each with a client of one pool, repeat the store requests that one answer of a route
// makes (a plan) for SECONDS seconds, and the totals are printed as one JSON line, with the
// time within which 99 in 100 plans were done (the bare driver's p99 of an answer).
//
//   store_raw URI PLAN.json THREADS SECONDS
//
// The plan is extended JSON, so that identifiers and dates are written as {"$oid": ...}:
//
//   {"steps": [
//     {"find": "order", "filter": {...}, "options": {"sort": ..., "limit": 10, "projection": ...}},
//     {"count": "order", "filter": {...}},
//     {"lookup": "users", "db": "supply-user", "key": "supplyId", "options": {"projection": ...}}
//   ], "db": "bench"}
//
// A find reads every document of its cursor; a count is the driver's countDocuments; a lookup
// finds one document by _id for each document the last find read, the _id being that
// document's value under "key" (as a route enriches a page: one look-up per listed document).
#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doc/bson.h"

namespace {

using Bson = doc::BsonPtr;

struct Step {
  enum Kind { kFind, kCount, kLookup } kind;
  std::string db;
  std::string collection;
  Bson filter;
  Bson options;
  std::string key;  // lookups: the key of the last find's documents that holds the _id
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "store_raw: %s\n", why.c_str());
  std::exit(2);
}

Bson Child(const bson_t& parent, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, &parent, key)) return Bson(bson_new());
  if (!BSON_ITER_HOLDS_DOCUMENT(&it)) Die(std::string(key) + " must be an object");
  uint32_t len;
  const uint8_t* data;
  bson_iter_document(&it, &len, &data);
  return Bson(bson_new_from_data(data, len));
}

std::string Text(const bson_t& parent, const char* key, const std::string& fallback) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, &parent, key)) return fallback;
  if (!BSON_ITER_HOLDS_UTF8(&it)) Die(std::string(key) + " must be a text");
  return bson_iter_utf8(&it, nullptr);
}

std::vector<Step> ReadPlan(const char* path) {
  std::ifstream in(path);
  if (!in) Die(std::string("cannot read ") + path);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bson_error_t error;
  Bson plan(bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()),
                               static_cast<ssize_t>(json.size()), &error));
  if (!plan) Die(std::string("plan: ") + error.message);
  const std::string db = Text(*plan, "db", "");
  bson_iter_t it, steps;
  if (!bson_iter_init_find(&it, plan.get(), "steps") || !bson_iter_recurse(&it, &steps)) {
    Die("plan: no steps");
  }
  std::vector<Step> out;
  while (bson_iter_next(&steps)) {
    uint32_t len;
    const uint8_t* data;
    bson_iter_document(&steps, &len, &data);
    bson_t step;
    bson_init_static(&step, data, len);
    Step s{Step::kFind, db, "", Child(step, "filter"), Child(step, "options"), ""};
    if (bson_has_field(&step, "find")) {
      s.collection = Text(step, "find", "");
    } else if (bson_has_field(&step, "count")) {
      s.kind = Step::kCount;
      s.collection = Text(step, "count", "");
    } else if (bson_has_field(&step, "lookup")) {
      s.kind = Step::kLookup;
      s.collection = Text(step, "lookup", "");
      s.key = Text(step, "key", "");
      BSON_APPEND_INT64(s.options.get(), "limit", 1);
      BSON_APPEND_BOOL(s.options.get(), "singleBatch", true);
    } else {
      Die("plan: a step is neither find, count nor lookup");
    }
    s.db = Text(step, "db", db);
    out.push_back(std::move(s));
  }
  return out;
}

struct Totals {
  std::atomic<long> answers{0};
  std::atomic<long> requests{0};
  std::atomic<long> errors{0};
  std::mutex mu;
  std::vector<float> answer_ms;  // the time of each answer's requests; guarded by mu
};

// Reads every document of the cursor; keeps copies when `keep` is given.
bool Drain(mongoc_cursor_t* cursor, std::vector<Bson>* keep) {
  const bson_t* doc;
  while (mongoc_cursor_next(cursor, &doc)) {
    if (keep != nullptr) keep->emplace_back(bson_copy(doc));
  }
  bson_error_t error;
  const bool ok = !mongoc_cursor_error(cursor, &error);
  mongoc_cursor_destroy(cursor);
  return ok;
}

void Work(mongoc_client_pool_t* pool, const std::vector<Step>& plan,
          std::chrono::steady_clock::time_point end, Totals& totals) {
  mongoc_client_t* client = mongoc_client_pool_pop(pool);
  std::vector<mongoc_collection_t*> collections;
  for (const Step& s : plan) {
    collections.push_back(mongoc_client_get_collection(client, s.db.c_str(), s.collection.c_str()));
  }
  long answers = 0, requests = 0, errors = 0;
  std::vector<Bson> found;
  std::vector<float> answer_ms;
  for (auto now = std::chrono::steady_clock::now(); now < end;) {
    const auto began = now;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const Step& s = plan[i];
      mongoc_collection_t* coll = collections[i];
      bson_error_t error;
      switch (s.kind) {
        case Step::kFind:
          found.clear();
          errors += !Drain(mongoc_collection_find_with_opts(coll, s.filter.get(), s.options.get(), nullptr), &found);
          ++requests;
          break;
        case Step::kCount:
          errors += mongoc_collection_count_documents(coll, s.filter.get(), nullptr, nullptr,
                                                      nullptr, &error) < 0;
          ++requests;
          break;
        case Step::kLookup:
          for (const Bson& doc : found) {
            bson_iter_t it;
            Bson filter(bson_new());
            if (bson_iter_init_find(&it, doc.get(), s.key.c_str())) {
              bson_append_value(filter.get(), "_id", 3, bson_iter_value(&it));
            }
            errors += !Drain(mongoc_collection_find_with_opts(coll, filter.get(), s.options.get(), nullptr), nullptr);
            ++requests;
          }
          break;
      }
    }
    ++answers;
    now = std::chrono::steady_clock::now();
    answer_ms.push_back(std::chrono::duration<float, std::milli>(now - began).count());
  }
  for (mongoc_collection_t* c : collections) mongoc_collection_destroy(c);
  mongoc_client_pool_push(pool, client);
  totals.answers += answers;
  totals.requests += requests;
  totals.errors += errors;
  std::lock_guard lock(totals.mu);
  totals.answer_ms.insert(totals.answer_ms.end(), answer_ms.begin(), answer_ms.end());
}

// The time within which 99 in 100 answers' requests were done.
double P99(std::vector<float>& ms) {
  if (ms.empty()) return 0;
  const auto at = ms.begin() + static_cast<std::ptrdiff_t>((ms.size() - 1) * 99 / 100);
  std::nth_element(ms.begin(), at, ms.end());
  return *at;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) Die("usage: store_raw URI PLAN.json THREADS SECONDS");
  const std::vector<Step> plan = ReadPlan(argv[2]);
  const int threads = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  if (threads < 1 || seconds <= 0) Die("THREADS and SECONDS must be positive");

  mongoc_init();
  bson_error_t error;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(argv[1], &error);
  if (uri == nullptr) Die(std::string("uri: ") + error.message);
  mongoc_client_pool_t* pool = mongoc_client_pool_new(uri);
  mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
  mongoc_client_pool_max_size(pool, static_cast<uint32_t>(threads));

  Totals totals;
  std::barrier start(threads + 1);
  std::chrono::steady_clock::time_point end;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      Work(pool, plan, end, totals);
    });
  }
  const auto begin = std::chrono::steady_clock::now();
  end = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds));
  start.arrive_and_wait();
  for (std::thread& w : workers) w.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  std::printf(
      "{\"threads\": %d, \"seconds\": %.3f, \"answers\": %ld, \"requests\": %ld, \"errors\": %ld, "
      "\"answers_per_s\": %.1f, \"requests_per_s\": %.1f, \"answer_p99_ms\": %.3f}\n",
      threads, took, totals.answers.load(), totals.requests.load(), totals.errors.load(),
      totals.answers / took, totals.requests / took, P99(totals.answer_ms));
  mongoc_client_pool_destroy(pool);
  mongoc_uri_destroy(uri);
  mongoc_cleanup();
  return 0;
}
