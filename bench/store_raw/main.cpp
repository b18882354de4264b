// Store requests per second of the bare C driver, the yardstick of the store benchmarks: THREADS
// threads, each with a client of one pool, repeat the store requests that one answer of a route
// makes (a plan) for SECONDS seconds, and the totals are printed as one JSON line, with the
// time within which 99 in 100 plans were done (the bare driver's p99 of an answer).
//
//   store_raw URI PLAN.json THREADS SECONDS
//   store_raw URI MIX.json SECONDS          several plans at once, each on threads of its own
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
// document's value under "key" (as a route enriches a page: one look-up per listed document);
// with "batched": true it is one find of {"_id": {"$in": [the distinct values]}} instead, in
// requests of at most 500 values.
// An aggregate ({"aggregate": coll, "pipeline": [...]}) reads its documents as a find does.
//
// Writes: an insert ({"insert": coll, "document": {...}}) stores a copy of the document under a
// new _id and remembers that _id (unless "remember": false); in the filter of a later find or
// delete ({"delete": coll, "filter": {...}}, one document) the text "$made" stands for the
// oldest _id remembered, and "consume": true forgets it after the request. So a plan can make a
// document and later delete it, as a customer adds a cart line and removes it.
//
// Answers that differ (other customers, other pages) are a list of step lists instead of
// "steps": {"answers": [[step, ...], [step, ...]]}; each thread goes through them in turn,
// from its own starting point.
//
// A mix is {"plans": [{"name": "...", "threads": N, "steps" or "answers": ...}, ...], "db": ...}:
// every plan runs on its own threads at the same time, on one pool, and the line printed holds
// the totals of each plan under "plans".
#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

constexpr const char* kMade = "$made";

struct Step {
  enum Kind { kFind, kCount, kLookup, kAggregate, kInsert, kDelete } kind;
  std::string db;
  std::string collection;
  Bson filter;  // the pipeline of an aggregate, the document of an insert
  Bson options;
  std::string key;         // lookups: the key of the last find's documents that holds the _id
  bool uses_made = false;  // the filter names "$made"
  bool consume = false;    // forget the oldest made _id after the request
  bool remember = true;    // inserts: remember the new _id for "$made"
  bool batched = false;    // lookups: one request with $in for all (500 identifiers at most)
  std::size_t place = 0;   // of db and collection in Places()
};

// The distinct (database, collection) pairs of all plans, so that a thread opens each once
// however many answers name it.
std::vector<std::pair<std::string, std::string>>& Places() {
  static std::vector<std::pair<std::string, std::string>> places;
  return places;
}

std::size_t PlaceOf(const std::string& db, const std::string& collection) {
  auto& places = Places();
  const auto found = std::find(places.begin(), places.end(), std::pair(db, collection));
  if (found != places.end()) return static_cast<std::size_t>(found - places.begin());
  places.emplace_back(db, collection);
  return places.size() - 1;
}

using Answer = std::vector<Step>;

struct Plan {
  std::string name;
  int threads = 0;
  std::vector<Answer> answers;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "store_raw: %s\n", why.c_str());
  std::exit(2);
}

Bson Child(const bson_t& parent, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, &parent, key)) return Bson(bson_new());
  if (!BSON_ITER_HOLDS_DOCUMENT(&it) && !BSON_ITER_HOLDS_ARRAY(&it)) {
    Die(std::string(key) + " must be an object");
  }
  uint32_t len;
  const uint8_t* data;
  if (BSON_ITER_HOLDS_ARRAY(&it)) {
    bson_iter_array(&it, &len, &data);
  } else {
    bson_iter_document(&it, &len, &data);
  }
  return Bson(bson_new_from_data(data, len));
}

std::string Text(const bson_t& parent, const char* key, const std::string& fallback) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, &parent, key)) return fallback;
  if (!BSON_ITER_HOLDS_UTF8(&it)) Die(std::string(key) + " must be a text");
  return bson_iter_utf8(&it, nullptr);
}

bool Flag(const bson_t& parent, const char* key) {
  bson_iter_t it;
  return bson_iter_init_find(&it, &parent, key) && bson_iter_as_bool(&it);
}

bool NamesMade(const bson_t& filter) {
  bson_iter_t it;
  if (!bson_iter_init(&it, &filter)) return false;
  while (bson_iter_next(&it)) {
    if (BSON_ITER_HOLDS_UTF8(&it) && std::string(bson_iter_utf8(&it, nullptr)) == kMade) {
      return true;
    }
  }
  return false;
}

// The array under `key` of `parent`, for iteration.
bool Recurse(const bson_t& parent, const char* key, bson_iter_t& out) {
  bson_iter_t it;
  return bson_iter_init_find(&it, &parent, key) && BSON_ITER_HOLDS_ARRAY(&it) &&
         bson_iter_recurse(&it, &out);
}

Step ReadStep(const bson_t& step, const std::string& db) {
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
  } else if (bson_has_field(&step, "aggregate")) {
    s.kind = Step::kAggregate;
    s.collection = Text(step, "aggregate", "");
    s.filter = Bson(bson_new());
    BSON_APPEND_ARRAY(s.filter.get(), "pipeline", Child(step, "pipeline").get());
  } else if (bson_has_field(&step, "insert")) {
    s.kind = Step::kInsert;
    s.collection = Text(step, "insert", "");
    s.filter = Child(step, "document");
  } else if (bson_has_field(&step, "delete")) {
    s.kind = Step::kDelete;
    s.collection = Text(step, "delete", "");
  } else {
    Die("plan: a step is neither find, count, lookup, aggregate, insert nor delete");
  }
  s.db = Text(step, "db", db);
  s.uses_made = s.kind != Step::kInsert && NamesMade(*s.filter);
  s.consume = Flag(step, "consume");
  s.remember = !bson_has_field(&step, "remember") || Flag(step, "remember");
  s.batched = Flag(step, "batched");
  if (s.batched) {
    // The options of one look-up, without the limit of one.
    s.options = Child(step, "options");
  }
  s.place = PlaceOf(s.db, s.collection);
  return s;
}

// Calls `read` with each document of the array `list` points into.
template <typename Read>
void EachDocument(bson_iter_t list, Read read) {
  while (bson_iter_next(&list)) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&list)) Die("plan: a list holds something other than objects");
    uint32_t len;
    const uint8_t* data;
    bson_iter_document(&list, &len, &data);
    bson_t document;
    bson_init_static(&document, data, len);
    read(document);
  }
}

Answer ReadSteps(bson_iter_t steps, const std::string& db) {
  Answer out;
  EachDocument(steps, [&](const bson_t& step) { out.push_back(ReadStep(step, db)); });
  return out;
}

Plan ReadOnePlan(const bson_t& plan, const std::string& fallback_db, int threads) {
  const std::string db = Text(plan, "db", fallback_db);
  Plan out{Text(plan, "name", ""), threads, {}};
  bson_iter_t it;
  if (bson_iter_init_find(&it, &plan, "threads")) out.threads = bson_iter_as_int64(&it);
  bson_iter_t list;
  if (Recurse(plan, "steps", list)) {
    out.answers.push_back(ReadSteps(list, db));
  } else if (Recurse(plan, "answers", list)) {
    while (bson_iter_next(&list)) {
      bson_iter_t steps;
      if (!BSON_ITER_HOLDS_ARRAY(&list) || !bson_iter_recurse(&list, &steps)) {
        Die("plan: an answer must be a list of steps");
      }
      out.answers.push_back(ReadSteps(steps, db));
    }
  }
  if (out.answers.empty()) Die("plan " + out.name + ": no steps");
  if (out.threads < 1) Die("plan " + out.name + ": no threads");
  return out;
}

Bson ReadFile(const char* path) {
  std::ifstream in(path);
  if (!in) Die(std::string("cannot read ") + path);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bson_error_t error;
  Bson plan(bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()),
                               static_cast<ssize_t>(json.size()), &error));
  if (!plan) Die(std::string("plan: ") + error.message);
  return plan;
}

// The plans of the file: a mix, or one plan on `threads` threads (0: the file must be a mix).
std::vector<Plan> ReadPlans(const bson_t& file, int threads) {
  const std::string db = Text(file, "db", "");
  std::vector<Plan> out;
  bson_iter_t plans;
  if (!Recurse(file, "plans", plans)) {
    if (threads < 1) Die("the plan file holds no \"plans\"");
    out.push_back(ReadOnePlan(file, db, threads));
    return out;
  }
  EachDocument(plans, [&](const bson_t& plan) { out.push_back(ReadOnePlan(plan, db, 0)); });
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

// The step's filter with "$made" replaced by the oldest made _id.
Bson MadeFilter(const bson_t& filter, const std::deque<bson_oid_t>& made) {
  Bson out(bson_new());
  bson_iter_t it;
  bson_iter_init(&it, &filter);
  while (bson_iter_next(&it)) {
    if (BSON_ITER_HOLDS_UTF8(&it) && std::string(bson_iter_utf8(&it, nullptr)) == kMade) {
      if (made.empty()) Die("a step names \"$made\" before any insert");
      bson_append_oid(out.get(), bson_iter_key(&it), -1, &made.front());
    } else {
      bson_append_iter(out.get(), bson_iter_key(&it), -1, &it);
    }
  }
  return out;
}

// One thread of a plan: a client, the collections of every plan on it, and the plan's answers
// in turn from `first` on.
class Worker {
 public:
  explicit Worker(mongoc_client_pool_t* pool) : pool_(pool), client_(mongoc_client_pool_pop(pool)) {
    for (const auto& [db, collection] : Places()) {
      collections_.push_back(mongoc_client_get_collection(client_, db.c_str(), collection.c_str()));
    }
  }
  ~Worker() {
    for (mongoc_collection_t* c : collections_) mongoc_collection_destroy(c);
    mongoc_client_pool_push(pool_, client_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Run(const Plan& plan, std::size_t first, std::chrono::steady_clock::time_point end,
           Totals& totals) {
    std::vector<float> answer_ms;
    std::size_t next = first % plan.answers.size();
    for (auto now = std::chrono::steady_clock::now(); now < end;) {
      const auto began = now;
      RunAnswer(plan.answers[next]);
      next = (next + 1) % plan.answers.size();
      ++answers_;
      now = std::chrono::steady_clock::now();
      answer_ms.push_back(std::chrono::duration<float, std::milli>(now - began).count());
    }
    totals.answers += answers_;
    totals.requests += requests_;
    totals.errors += errors_;
    std::lock_guard lock(totals.mu);
    totals.answer_ms.insert(totals.answer_ms.end(), answer_ms.begin(), answer_ms.end());
  }

 private:
  void RunAnswer(const Answer& answer) {
    for (const Step& s : answer) {
      mongoc_collection_t* coll = collections_[s.place];
      Bson made_filter = s.uses_made ? MadeFilter(*s.filter, made_) : nullptr;
      const bson_t* filter = made_filter ? made_filter.get() : s.filter.get();
      bson_error_t error;
      switch (s.kind) {
        case Step::kFind:
          found_.clear();
          errors_ += !Drain(
              mongoc_collection_find_with_opts(coll, filter, s.options.get(), nullptr), &found_);
          ++requests_;
          break;
        case Step::kAggregate:
          found_.clear();
          errors_ += !Drain(mongoc_collection_aggregate(coll, MONGOC_QUERY_NONE, filter,
                                                        s.options.get(), nullptr),
                            &found_);
          ++requests_;
          break;
        case Step::kCount:
          errors_ += mongoc_collection_count_documents(coll, filter, nullptr, nullptr, nullptr,
                                                       &error) < 0;
          ++requests_;
          break;
        case Step::kLookup:
          if (s.batched) {
            LookUpAll(s, coll);
            break;
          }
          for (const Bson& doc : found_) {
            bson_iter_t it;
            Bson lookup(bson_new());
            if (bson_iter_init_find(&it, doc.get(), s.key.c_str())) {
              bson_append_value(lookup.get(), "_id", 3, bson_iter_value(&it));
            }
            errors_ += !Drain(
                mongoc_collection_find_with_opts(coll, lookup.get(), s.options.get(), nullptr),
                nullptr);
            ++requests_;
          }
          break;
        case Step::kInsert: {
          bson_oid_t id;
          bson_oid_init(&id, nullptr);
          Bson document(bson_new());
          bson_append_oid(document.get(), "_id", 3, &id);
          bson_concat(document.get(), s.filter.get());
          errors_ += !mongoc_collection_insert_one(coll, document.get(), nullptr, nullptr, &error);
          if (s.remember) made_.push_back(id);
          ++requests_;
          break;
        }
        case Step::kDelete:
          errors_ += !mongoc_collection_delete_one(coll, filter, nullptr, nullptr, &error);
          ++requests_;
          break;
      }
      if (s.consume && !made_.empty()) made_.pop_front();
    }
  }

  // One find of the distinct identifiers of the last find's documents under `s.key`.
  void LookUpAll(const Step& s, mongoc_collection_t* coll) {
    std::vector<bson_oid_t> ids;
    for (const Bson& doc : found_) {
      bson_iter_t it;
      if (!bson_iter_init_find(&it, doc.get(), s.key.c_str()) || !BSON_ITER_HOLDS_OID(&it)) {
        continue;
      }
      const bson_oid_t* id = bson_iter_oid(&it);
      if (std::none_of(ids.begin(), ids.end(),
                       [&](const bson_oid_t& seen) { return bson_oid_equal(&seen, id); })) {
        ids.push_back(*id);
      }
    }
    constexpr std::size_t kPerRequest = 500;
    for (std::size_t first = 0; first < ids.size(); first += kPerRequest) {
      Bson filter(bson_new());
      bson_t in, list;
      bson_append_document_begin(filter.get(), "_id", 3, &in);
      bson_append_array_begin(&in, "$in", 3, &list);
      for (std::size_t i = first; i < std::min(ids.size(), first + kPerRequest); ++i) {
        const std::string index = std::to_string(i - first);
        bson_append_oid(&list, index.c_str(), -1, &ids[i]);
      }
      bson_append_array_end(&in, &list);
      bson_append_document_end(filter.get(), &in);
      errors_ += !Drain(
          mongoc_collection_find_with_opts(coll, filter.get(), s.options.get(), nullptr), nullptr);
      ++requests_;
    }
  }

  mongoc_client_pool_t* pool_;
  mongoc_client_t* client_;
  std::vector<mongoc_collection_t*> collections_;  // one per entry of Places()
  std::vector<Bson> found_;                        // what the last find or aggregate read
  std::deque<bson_oid_t> made_;  // _ids inserted and not yet consumed, oldest first
  long answers_ = 0, requests_ = 0, errors_ = 0;
};

// The time within which 99 in 100 answers' requests were done.
double P99(std::vector<float>& ms) {
  if (ms.empty()) return 0;
  const auto at = ms.begin() + static_cast<std::ptrdiff_t>((ms.size() - 1) * 99 / 100);
  std::nth_element(ms.begin(), at, ms.end());
  return *at;
}

std::string TotalsJson(Totals& t, int threads, double took) {
  char line[512];
  std::snprintf(line, sizeof line,
                "\"threads\": %d, \"seconds\": %.3f, \"answers\": %ld, \"requests\": %ld, "
                "\"errors\": %ld, \"answers_per_s\": %.1f, \"requests_per_s\": %.1f, "
                "\"answer_p99_ms\": %.3f",
                threads, took, t.answers.load(), t.requests.load(), t.errors.load(),
                t.answers / took, t.requests / took, P99(t.answer_ms));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    Die("usage: store_raw URI PLAN.json THREADS SECONDS | store_raw URI MIX.json SECONDS");
  }
  const bool mix = argc == 4;
  const Bson file = ReadFile(argv[2]);
  const std::vector<Plan> plans = ReadPlans(*file, mix ? 0 : std::atoi(argv[3]));
  const double seconds = std::atof(argv[argc - 1]);
  if (seconds <= 0) Die("THREADS and SECONDS must be positive");
  int threads = 0;
  for (const Plan& p : plans) threads += p.threads;

  mongoc_init();
  bson_error_t error;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(argv[1], &error);
  if (uri == nullptr) Die(std::string("uri: ") + error.message);
  mongoc_client_pool_t* pool = mongoc_client_pool_new(uri);
  mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
  mongoc_client_pool_max_size(pool, static_cast<uint32_t>(threads));

  std::vector<Totals> totals(plans.size());
  std::barrier start(threads + 1);
  std::chrono::steady_clock::time_point end;
  std::vector<std::thread> workers;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    for (int t = 0; t < plans[p].threads; ++t) {
      workers.emplace_back([&, p, t] {
        const Plan& plan = plans[p];
        Worker worker(pool);
        start.arrive_and_wait();
        // Threads spread over the answers, so that they do not ask for the same ones at once.
        worker.Run(plan, static_cast<std::size_t>(t) * plan.answers.size() / plan.threads, end,
                   totals[p]);
      });
    }
  }
  const auto begin = std::chrono::steady_clock::now();
  end = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds));
  start.arrive_and_wait();
  for (std::thread& w : workers) w.join();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  if (!mix) {
    std::printf("{%s}\n", TotalsJson(totals[0], threads, took).c_str());
  } else {
    std::string line = "{\"plans\": [";
    for (std::size_t p = 0; p < plans.size(); ++p) {
      if (p > 0) line += ", ";
      line += "{\"name\": \"" + plans[p].name + "\", " +
              TotalsJson(totals[p], plans[p].threads, took) + "}";
    }
    std::printf("%s]}\n", line.c_str());
  }
  mongoc_client_pool_destroy(pool);
  mongoc_uri_destroy(uri);
  mongoc_cleanup();
  return 0;
}
