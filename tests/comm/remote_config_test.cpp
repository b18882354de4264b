// Remote configuration through the configuration service (tools/configer), on a nats-server
// of the test's own so that no other test answers its fixed subjects; MongoDB and Redis are
// the test bed's.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "bus_fixture.h"
#include "comm/config_mongo.h"
#include "comm/config_redis.h"
#include "comm/nats_errors.h"
#include "comm/panic.h"

namespace {

using namespace std::chrono_literals;
using commtest::StdoutCapture;
using commtest::UniqueName;

class RemoteConfig : public ::testing::Test {
 protected:
  // Starts the configuration service with these values and waits until it answers.
  void Serve(const std::map<std::string, std::string>& values) {
    std::ofstream yaml(dir_.File("configer.yaml"));
    for (const auto& [name, value] : values) yaml << name << ": '" << value << "'\n";
    yaml.close();
    configer_ = std::make_unique<testbed::Process>(testbed::Process::Options{
        {CONFIGER_PROGRAM, "-nats", nats_.Url(), "-file", dir_.File("configer.yaml")}, {}, {}, ""});
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (bus().RequestConfigDev("", 1s).second.Is(comm::ErrNoResponders()) ||
           bus().RequestConfig("", 1s).second.Is(comm::ErrNoResponders())) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << configer_->Output();
      std::this_thread::sleep_for(50ms);
    }
  }
  comm::NatsBus& bus() {
    if (!bus_) bus_ = commtest::ConnectBus(nats_.Url());
    return *bus_;
  }
  std::string RedisString(const std::string& rest) { return testbed::RedisAddr() + rest; }

  commtest::OwnNatsServer nats_;
  testbed::TempDir dir_;
  std::unique_ptr<testbed::Process> configer_;
  std::shared_ptr<comm::NatsBus> bus_;
};

TEST_F(RemoteConfig, ServiceAnswersNamesOnBothSubjects) {
  Serve({{"shop-db", "mongodb://h:1/shop?x=1"}, {"quoted", R"(say "hi")"}});
  struct Case {
    bool dev;
    const char* name;
    const char* value;  // nullptr: refused
    const char* error;
  };
  const Case cases[] = {
      {false, "shop-db", "mongodb://h:1/shop?x=1", ""},
      {true, "shop-db", "mongodb://h:1/shop?x=1", ""},
      {true, "quoted", R"(say "hi")", ""},
      {false, "missing", nullptr, R"(configuration "missing" not found)"},
      {true, "missing", nullptr, R"(configuration "missing" not found)"},
  };
  for (const Case& c : cases) {
    auto [value, err] = c.dev ? bus().RequestConfigDev(c.name) : bus().RequestConfig(c.name);
    if (c.value != nullptr) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
      EXPECT_EQ(value, c.value) << c.name;
    } else {
      EXPECT_EQ(err.Text(), c.error) << c.name;
      EXPECT_EQ(value, "");
    }
  }
  for (const char* body : {"[1]", "not json", R"({"Name":3})", "{}"}) {
    const auto reply = commtest::RawRequest(nats_.Url(), "request.configer", body);
    ASSERT_TRUE(reply) << body;
    comm::NatsResponse response;
    ASSERT_FALSE(comm::DecodeJson(*reply, response)) << *reply;
    EXPECT_EQ(response.ErrorNo, 400) << body;
    EXPECT_NE(response.ErrorDesc.find(R"({"Name": "<configuration name>"})"), std::string::npos);
  }
}

TEST_F(RemoteConfig, FirstDurationAmongTheOptionsIsTheTimeOut) {
  // A configuration service that takes one second to answer.
  auto [slow, err] = bus().Subscribe("request.configer.dev", [](comm::Msg& m) {
    std::this_thread::sleep_for(1s);
    m.Respond(R"({"ErrorNo":200,"ErrorDesc":"","Result":"\"late\""})");
  });
  ASSERT_FALSE(err);
  EXPECT_TRUE(bus().RequestConfigDev("x", std::string("not a duration"), 300ms, 5s).second
                  .Is(comm::ErrNatsTimeout()));
  EXPECT_EQ(bus().RequestConfigDev("x", 7, std::chrono::seconds(3), 100ms).first, "late");
  EXPECT_EQ(bus().RequestConfigDev("x").first, "late") << "5 seconds without a duration";
}

TEST_F(RemoteConfig, MongoHandleConnectsToTheConfiguredDatabase) {
  const std::string database = UniqueName("comm");
  Serve({{"shop-mongo", testbed::MongoUri() + "/" + database + "?serverSelectionTimeoutMS=5000"}});
  StdoutCapture out;
  auto [mongo, err] = comm::NewMongoDBFromConfigDev(bus(), "shop-mongo");
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(mongo.Client);
  EXPECT_EQ(mongo.Database, database);
  EXPECT_TRUE(out.WaitFor("mongo-format database =>  " + database + "\n"));
  EXPECT_TRUE(out.WaitFor("config mongodns =>  " + testbed::MongoUri()));
  EXPECT_TRUE(out.WaitFor("env mongodns =>  " + testbed::MongoUri()));

  const comm::PooledCollection items = mongo.GetCollection("items");
  struct Doc {
    Doc() { BSON_APPEND_UTF8(&b, "sku", "pen"); }
    ~Doc() { bson_destroy(&b); }
    bson_t b = BSON_INITIALIZER;
  } doc;
  bson_error_t error;
  EXPECT_TRUE(mongoc_collection_insert_one(items.get(), &doc.b, nullptr, nullptr, &error))
      << error.message;
  EXPECT_EQ(
      mongoc_collection_count_documents(items.get(), &doc.b, nullptr, nullptr, nullptr, &error),
      1);
}

TEST_F(RemoteConfig, MalformedMongoStringsAreReturnedAndEnvironmentReplacesTheString) {
  const std::string good = testbed::MongoUri() + "/envdb?serverSelectionTimeoutMS=5000";
  Serve({{"empty-db", "mongodb://127.0.0.1:1/?authSource=admin"},
         {"no-query", "mongodb://127.0.0.1:1/shop"},
         {"query-before-slash", "mongodb://127.0.0.1:1?a=b/shop"}});
  for (const char* name : {"empty-db", "no-query", "query-before-slash"}) {
    auto [mongo, err] = comm::NewMongoDBFromConfigDev(bus(), name);
    EXPECT_EQ(err.Text(),
              "config is not format of "
              "mongodb://username:password@127.0.0.1:27017/database?authSource=admin")
        << name;
    EXPECT_FALSE(mongo.Client);
  }
  setenv("MONGO", good.c_str(), 1);
  auto [mongo, err] = comm::NewMongoDBFromConfigDev(bus(), "no-query");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(mongo.Database, "envdb");
  // The service is still asked first, and its refusal still counts.
  EXPECT_EQ(comm::NewMongoDBFromConfigDev(bus(), "unknown").second.Text(),
            R"(configuration "unknown" not found)");
  unsetenv("MONGO");
}

TEST_F(RemoteConfig, UnreachableMongoIsRaisedAndItsPasswordNeverShown) {
  const std::string port = std::to_string(testbed::FreePort());
  // The pieces of each password, none of which may be shown in any letter case.
  const std::vector<std::vector<std::string>> passwords = {
      {"S3cret"}, {"Sx", "?", "Qz7Kw"}, {"Sx", "#", "Qz7", ",", "Kw"}, {"Sx", "@", "Qz7Kw"}};
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < passwords.size(); ++i) {
    std::string password;
    for (const std::string& piece : passwords[i]) password += piece;
    values["far" + std::to_string(i)] = "mongodb://shop:" + password + "@127.0.0.1:" + port +
                                        "/shop?serverSelectionTimeoutMS=300&connectTimeoutMS=300";
  }
  Serve(values);
  for (std::size_t i = 0; i < passwords.size(); ++i) {
    StdoutCapture out;
    std::string raised;
    try {
      comm::NewMongoDBFromConfigDev(bus(), "far" + std::to_string(i));
      ADD_FAILURE() << "no exception";
    } catch (const comm::Panic& panic) {
      raised = panic.error().Text();
      EXPECT_EQ(raised.rfind("mongo ping: ", 0), 0u) << raised;
    }
    EXPECT_TRUE(out.WaitFor("config mongodns =>  mongodb://shop:xxxxx@127.0.0.1:" + port));
    std::string shown = out.Text() + raised;
    for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string piece : passwords[i]) {
      if (piece.size() < 2) continue;
      for (char& c : piece) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(shown.find(piece), std::string::npos) << piece << " shown in:\n" << out.Text() << raised;
    }
  }
}

TEST_F(RemoteConfig, RedisClientFromAddressDatabaseAndCredentials) {
  const std::string user = UniqueName("zarn");
  {  // a user of the test bed's Redis for the four-field form
    comm::RedisClient admin({testbed::RedisAddr(), 0, "", ""});
    ASSERT_FALSE(admin.Do({"ACL", "SETUSER", user, "on", ">pw-" + user, "~*", "+@all"}).second);
  }
  Serve({{"db3", RedisString("#3")},
         {"creds", RedisString("#0#" + user + "#pw-" + user)},
         {"wrong", RedisString("#0#" + user + "#nope")},
         {"five", RedisString("#0#" + user + "#pw-" + user + "#more")},
         {"bad-db", RedisString("#x")},
         {"signed-db", RedisString("#+2")},
         {"no-db", RedisString("")}});
  struct Case {
    const char* name;
    std::string error;  // empty when the client is made
    std::int64_t db;
    bool credentials;
    bool ping;  // whether a command works
  };
  const Case cases[] = {
      {"db3", "", 3, false, true},
      {"creds", "", 0, true, true},
      {"wrong", "", 0, true, false},
      {"five", "", 0, false, true},
      {"signed-db", "", 2, false, true},
      {"bad-db", "非法redis数据库 id", 0, false, false},
      {"no-db",
       "无效redis地址 需要127.0.0.1:16379#0#username#password当前 " + testbed::RedisAddr(), 0,
       false, false},
  };
  StdoutCapture out;
  for (const Case& c : cases) {
    auto [client, err] = comm::NewRedisFromConfigDev(bus(), c.name);
    if (!c.error.empty()) {
      EXPECT_EQ(err.Text(), c.error) << c.name;
      EXPECT_FALSE(client);
      continue;
    }
    ASSERT_TRUE(client) << c.name << ": " << err.Text();
    EXPECT_EQ(client->Options().Addr, testbed::RedisAddr());
    EXPECT_EQ(client->Options().DB, c.db) << c.name;
    EXPECT_EQ(client->Options().Username, c.credentials ? user : "") << c.name;
    const comm::Error ping = client->Ping();
    EXPECT_EQ(!ping, c.ping) << c.name << ": " << ping.Text();
  }
  // The database number is the one selected: a key set through db3 is in database 3 only.
  auto [db3, err] = comm::NewRedisFromConfigDev(bus(), "db3");
  const std::string key = UniqueName("key");
  ASSERT_FALSE(db3->Do({"SET", key, "v"}).second);
  comm::RedisClient plain({testbed::RedisAddr(), 0, "", ""});
  EXPECT_EQ(plain.Do({"EXISTS", key}).first.integer, 0);
  ASSERT_FALSE(plain.Do({"SELECT", "3"}).second);
  EXPECT_EQ(plain.Do({"EXISTS", key}).first.integer, 1);
  plain.Do({"DEL", key});
  plain.Do({"SELECT", "0"});
  plain.Do({"ACL", "DELUSER", user});

  EXPECT_TRUE(out.WaitFor("config rediscnf =>  " + RedisString("#0#" + user + "#xxxxx") + "\n"));
  EXPECT_TRUE(out.WaitFor("env rediscnf =>  \n"));
  EXPECT_TRUE(out.WaitFor("redis-format addr =>  " + testbed::RedisAddr() + "\n"));
  EXPECT_EQ(out.Text().find("pw-" + user), std::string::npos) << "a password was printed";
  // A password holding "#" is hidden whole, though five fields give no credentials.
  EXPECT_EQ(out.Text().find("#more"), std::string::npos) << out.Text();
}

TEST_F(RemoteConfig, RedisEnvironmentReplacesTheStringAndAFailedRequestIsRaised) {
  Serve({{"cache", "nowhere:1#0"}});
  setenv("REDIS", RedisString("#4").c_str(), 1);
  StdoutCapture out;
  auto [client, err] = comm::NewRedisFromConfigDev(bus(), "cache");
  ASSERT_TRUE(client) << err.Text();
  EXPECT_EQ(client->Options().DB, 4);
  EXPECT_TRUE(out.WaitFor("config rediscnf =>  " + RedisString("#4") + "\nenv rediscnf =>  " +
                          RedisString("#4") + "\n"));
  unsetenv("REDIS");
  EXPECT_THROW(comm::NewRedisFromConfigDev(bus(), "unknown"), comm::Panic);
}

}  // namespace
