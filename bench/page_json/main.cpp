// How the cost of turning a stored page of 10 products into its JSON answer compares with the
// two store round trips (find, count) of that page search on loopback.
//
//   scripts/testbed.sh run -- build/release/bench/page_json/bench_page_json [rounds]
//
// Prints the median of each side and their ratio; the goal is a ratio below 0.05.
#include <mongoc/mongoc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/print.h"
#include "db/model/product.h"
#include "db/mongo.h"
#include "db/repo/repo.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMicros(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
std::vector<double> Time(int rounds, F&& f) {
  std::vector<double> out;
  out.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return out;
}

comm::MongoClientPool MakePool(const std::string& uri_text) {
  mongoc_init();
  mongoc_uri_t* uri = mongoc_uri_new(uri_text.c_str());
  if (uri == nullptr) {
    comm::Println("bench_page_json: bad MongoDB address", uri_text);
    std::exit(2);
  }
  comm::MongoClientPool pool = comm::NewMongoClientPool(uri);
  mongoc_uri_destroy(uri);
  return pool;
}

// Products as the demo data holds them, a supplier's month of them.
void Seed(const repo::RepoSession& s, const doc::ObjectId& supplier) {
  const char* names[] = {"Trail jacket", "Wool beanie", "Desk lamp", "Glass vase"};
  for (int i = 0; i < 30; ++i) {
    model::Product p;
    p.SupplyId = supplier;
    p.AssetId = doc::ObjectId::Generate();
    p.Name = names[i % 4];
    p.Type = "apparel";
    p.Unit = "piece";
    p.Price = 129.5 + i;
    p.Cover = "/public/demo/cover-" + std::to_string(i) + ".jpg";
    p.Color = {{"red", "navy", "grey"}};
    p.Size = {{38, 40, 42}};
    p.Thumbnail = {{"/public/demo/thumb-a.jpg", "/public/demo/thumb-b.jpg"}};
    p.Status = 1;
    p.OnsaleTime = doc::DateTime::FromMillis(1714552200000 + i * 86400000LL);
    p.CreateTime = doc::DateTime::Now();
    if (comm::Error e = repo::RepoAddDoc(s, "product", p).second) {
      comm::Println("bench_page_json: seeding failed:", e);
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* uri = std::getenv("ZARN_TEST_MONGO_URI");
  if (uri == nullptr) {
    comm::Println("bench_page_json: run it under scripts/testbed.sh run -- ...");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(11, std::atoi(argv[1])) : 501;

  db::MongoDB mongo(MakePool(uri), "bench-page-json-" + std::to_string(Clock::now().time_since_epoch().count()));
  const repo::RepoSession session{repo::Context{}, mongo};
  const doc::ObjectId supplier = doc::ObjectId::Generate();
  Seed(session, supplier);

  repo::PageSearchOptions options;
  options.CollectName = "product";
  options.Page = 2;
  options.Size = 10;
  options.Query = repo::Map{{"supplyId", supplier}, {"status", std::int32_t{1}}};
  options.Sort = repo::Map{{"onsaleTime", std::int32_t{-1}}};

  // The page as the driver hands it over, to be turned into the answer again and again.
  std::vector<doc::BsonPtr> stored;
  {
    doc::BsonPtr opts = doc::NewBson();
    bson_append_int64(opts.get(), "skip", -1, 10);
    bson_append_int64(opts.get(), "limit", -1, 10);
    doc::AppendBson(opts.get(), "sort", *options.Sort);
    db::MongoCursor cursor = mongo.GetCollection("product").Find(*doc::ToBson(options.Query), *opts);
    while (const bson_t* d = cursor.Next()) stored.emplace_back(bson_copy(d));
  }
  if (stored.size() != 10) {
    comm::Println("bench_page_json: expected a page of 10 products, got", stored.size());
    return 1;
  }

  std::size_t json_bytes = 0, marked_bytes = 0;
  const auto read_page = [&] {
    repo::PageResult page{{}, 30, options.Page, options.Size};
    page.List.reserve(stored.size());
    for (const doc::BsonPtr& b : stored) {
      doc::Document d;
      (void)doc::FromBson(*b, d);
      page.List.push_back(std::move(d));
    }
    return page;
  };
  const auto to_json = [&] { json_bytes = doc::ToJson(read_page()).size(); };
  // The product list marks each product as the caller's favourite or not, which takes the
  // documents apart instead of answering from their stored bytes.
  const auto to_json_marked = [&] {
    repo::PageResult page = read_page();
    for (doc::Document& d : page.List) {
      d.Set("isCollect", false);
      d.Set("collectId", "");
    }
    marked_bytes = doc::ToJson(page).size();
  };
  const auto round_trips = [&] {
    auto [page, err] = repo::RepoPageSearch(session, options);
    if (err || page.List.size() != 10) {
      comm::Println("bench_page_json: page search failed:", err);
      std::exit(1);
    }
  };

  // Warm both paths, then time them interleaved in blocks so that drifts of a shared machine
  // touch both sides alike.
  Time(200, to_json);
  Time(200, to_json_marked);
  Time(300, round_trips);  // the test server compiles its hot paths as it goes
  std::vector<double> a, marked, b;
  for (int block = 0; block < 10; ++block) {
    const auto ta = Time(rounds, to_json);
    const auto tm = Time(rounds, to_json_marked);
    const auto tb = Time(std::max(1, rounds / 10), round_trips);
    a.insert(a.end(), ta.begin(), ta.end());
    marked.insert(marked.end(), tm.begin(), tm.end());
    b.insert(b.end(), tb.begin(), tb.end());
  }
  const double ma = MedianMicros(a);
  const double mm = MedianMicros(marked);
  const double mb_total = MedianMicros(b);
  // The page search reads the page (a part of one conversion); taking a whole conversion off
  // leaves the store's share, if anything, a little short.
  const double mb = mb_total - ma;
  const auto tenth = [](double x) { return std::round(x * 10) / 10; };
  comm::Printf("(a) stored 10-product page -> JSON answer (%d bytes): median %v us over %d runs\n",
               static_cast<int>(json_bytes), tenth(ma), static_cast<int>(a.size()));
  comm::Printf("(b) find + count round trips on loopback: median %v us over %d runs (page search %v us)\n",
               tenth(mb), static_cast<int>(b.size()), tenth(mb_total));
  comm::Printf("(a)/(b) = %v (goal: below 0.05)\n", std::round(ma / mb * 1000) / 1000);
  comm::Printf("(a') the same page with each product marked as a favourite or not (%d bytes): median %v us, "
               "(a')/(b) = %v\n",
               static_cast<int>(marked_bytes), tenth(mm), std::round(mm / mb * 1000) / 1000);
  return 0;
}
