// Masking the secrets of connection strings before they are shown: what is hidden must be
// what the clients read as the secret, so the masks are compared with the clients' own
// reading. The NATS client's reading is what it sends in its CONNECT line to a listener of the
// test's own, which answers with an authorization refusal; the MongoDB driver's is its URI
// parser.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <nats/nats.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/mask.h"

namespace {

constexpr char kMask[] = "xxxxx";

TEST(MaskUrlPasswordTest, MasksWhatTheNatsClientReadsAsSecret) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://user:secret@host:4222", "nats://user:xxxxx@host:4222"},
      {"nats://s3cr3t-token@host:4222", "nats://xxxxx@host:4222"},
      {"nats://tok:@host", "nats://xxxxx@host"},  // an empty password makes the user a token
      {"tls://user:pw@host", "tls://user:xxxxx@host"},
      {"user:secret@host:4222", "user:xxxxx@host:4222"},
      {"nats://user:Na?tsPw1@host", "nats://user:xxxxx@host"},
      {"nats://user:Na#ts,Pw/1@host", "nats://user:xxxxx@host"},
      {"nats://user:p@ss:w0rd@host", "nats://user:xxxxx@host"},
      // One URL to the client: its user-info runs to the last "@".
      {"nats://a:one@h1:4222,nats://b:two@h2:4222", "nats://a:xxxxx@h2:4222"},
      {"redis://host:6379", "redis://host:6379"},
  };
  for (const auto& c : cases) EXPECT_EQ(comm::MaskUrlPassword(c.url), c.shown) << c.url;
}

// What a NATS client sent in its CONNECT line.
struct NatsCredentials {
  std::optional<std::string> user, pass, token;
  bool operator==(const NatsCredentials&) const = default;
};

// The client writes the credentials into its CONNECT line unescaped, between these two
// fields: "user":"U","pass":"P", or "auth_token":"T", or nothing.
NatsCredentials CredentialsIn(const std::string& connect) {
  const std::string before = R"({"verbose":false,"pedantic":false,)";
  const std::string after = R"("tls_required":)";
  EXPECT_EQ(connect.rfind(before, 0), 0u) << connect;
  const auto end = connect.rfind(after);
  EXPECT_NE(end, std::string::npos) << connect;
  const std::string fields = connect.substr(before.size(), end - before.size());
  const std::string user = R"("user":")", token = R"("auth_token":")", pass = R"(","pass":")";
  NatsCredentials c;
  if (fields.empty()) return c;
  EXPECT_EQ(fields.substr(fields.size() - 2), "\",") << connect;
  if (fields.rfind(token, 0) == 0) {
    c.token = fields.substr(token.size(), fields.size() - token.size() - 2);
  } else if (fields.rfind(user, 0) == 0) {
    const std::string both = fields.substr(user.size(), fields.size() - user.size() - 2);
    const auto at = both.find(pass);
    c.user = both.substr(0, at);
    if (at != std::string::npos) c.pass = both.substr(at + pass.size());
  } else {
    ADD_FAILURE() << "unexpected CONNECT line: " << connect;
  }
  return c;
}

// Listens on a loopback port, asks every client for credentials and refuses them.
class CredentialsListener {
 public:
  CredentialsListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), size), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  ~CredentialsListener() { close(fd_); }
  CredentialsListener(const CredentialsListener&) = delete;
  CredentialsListener& operator=(const CredentialsListener&) = delete;
  int port() const { return port_; }

  // Connects with `url`; what the client sent, or none when it never reached this listener.
  std::optional<NatsCredentials> ReadBy(const std::string& url) {
    std::optional<std::string> connect;
    std::thread serve([&] { connect = ServeOne(); });
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    natsConnection* nc = nullptr;
    if (natsOptions_SetURL(options, url.c_str()) == NATS_OK &&
        natsOptions_SetAllowReconnect(options, false) == NATS_OK &&
        natsOptions_SetTimeout(options, 2000) == NATS_OK) {
      natsConnection_Connect(&nc, options);
    }
    natsConnection_Destroy(nc);
    natsOptions_Destroy(options);
    serve.join();
    if (!connect) return std::nullopt;
    return CredentialsIn(*connect);
  }

 private:
  // The JSON of the CONNECT line of the next client, if one comes within two seconds.
  std::optional<std::string> ServeOne() {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 2000) != 1) return std::nullopt;
    const int c = accept(fd_, nullptr, nullptr);
    const std::string info =
        R"(INFO {"server_id":"mask-test","version":"2.9.0","go":"go","host":"127.0.0.1",)"
        R"("port":4222,"max_payload":1048576,"proto":1,"auth_required":true})"
        "\r\n";
    (void)!write(c, info.data(), info.size());
    std::string got;
    char buf[4096];
    for (ssize_t n; got.find("PING\r\n") == std::string::npos && (n = read(c, buf, sizeof buf)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
    }
    const std::string refusal = "-ERR 'Authorization Violation'\r\n";
    (void)!write(c, refusal.data(), refusal.size());
    close(c);
    const auto at = got.find("CONNECT ");
    if (at == std::string::npos) return std::nullopt;
    return got.substr(at + 8, got.find("\r\n", at) - at - 8);
  }

  int fd_;
  int port_ = 0;
};

// User-infos with every printable character in the password and in the user name, and random
// ones made of the characters that separate parts of URLs.
std::vector<std::string> UserInfos(std::mt19937& random) {
  std::vector<std::string> out;
  for (char c = ' '; c <= '~'; ++c) {
    out.push_back(std::string("Us:") + c + "PwQz");
    out.push_back(std::string("Us:Pw") + c + "Qz");
    out.push_back(std::string("Us:PwQz") + c);
    out.push_back(std::string("U") + c + "s:PwQz");
  }
  const std::string alphabet = "@:/?#,%&= aZ9";
  for (int i = 0; i < 200; ++i) {
    std::string ui;
    for (int n = 1 + static_cast<int>(random() % 10); n > 0; --n) ui += alphabet[random() % alphabet.size()];
    out.push_back(ui);
  }
  return out;
}

TEST(MaskUrlPasswordTest, NatsClientReadsTheMaskAsTheSameUserWithAMaskedSecret) {
  CredentialsListener listener;
  const std::string host = "@127.0.0.1:" + std::to_string(listener.port());
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (const std::string& userinfo : UserInfos(random)) {
    const std::string url = "nats://" + userinfo + host;
    SCOPED_TRACE(url + " (seed " + std::to_string(seed) + ")");
    const std::optional<NatsCredentials> sent = listener.ReadBy(url);
    ASSERT_TRUE(sent) << "the client did not connect";
    const std::string shown = comm::MaskUrlPassword(url);
    const std::optional<NatsCredentials> sent_for_shown = listener.ReadBy(shown);
    ASSERT_TRUE(sent_for_shown) << shown;
    if (sent->pass) {
      EXPECT_EQ(shown, "nats://" + *sent->user + ":" + kMask + host);
      EXPECT_EQ(*sent_for_shown, (NatsCredentials{sent->user, kMask, std::nullopt}));
    } else if (sent->token) {
      EXPECT_EQ(shown, "nats://" + std::string(kMask) + host);
      EXPECT_EQ(*sent_for_shown, (NatsCredentials{std::nullopt, std::nullopt, kMask}));
    } else {
      EXPECT_EQ(*sent_for_shown, NatsCredentials{}) << shown;
    }
  }
}

// How the MongoDB driver reads a connection string.
struct MongoReading {
  bool parsed = false;
  std::optional<std::string> user, password, database;
  std::vector<std::string> hosts;
  std::string options;
};

MongoReading ReadWithDriver(const std::string& uri) {
  mongoc_log_set_handler(nullptr, nullptr);  // what it thinks of the strings is no concern here
  bson_error_t error;
  mongoc_uri_t* parsed = mongoc_uri_new_with_error(uri.c_str(), &error);
  if (parsed == nullptr) return {};
  const auto text = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  MongoReading r{true, text(mongoc_uri_get_username(parsed)), text(mongoc_uri_get_password(parsed)),
                 text(mongoc_uri_get_database(parsed)), {}, {}};
  for (const mongoc_host_list_t* h = mongoc_uri_get_hosts(parsed); h != nullptr; h = h->next) {
    r.hosts.emplace_back(h->host_and_port);
  }
  for (const bson_t* doc : {mongoc_uri_get_options(parsed), mongoc_uri_get_credentials(parsed)}) {
    char* json = bson_as_canonical_extended_json(doc, nullptr);
    r.options += json;
    bson_free(json);
  }
  mongoc_uri_destroy(parsed);
  return r;
}

TEST(MaskMongoUriTest, MasksWhatTheDriverReadsAsThePassword) {
  const struct {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"mongodb://u:Mo?ngoPw1@host/db", "mongodb://u:xxxxx@host/db"},
      {"mongodb://admin:pw@db:27017/shop?authSource=admin",
       "mongodb://admin:xxxxx@db:27017/shop?authSource=admin"},
      {"mongodb://u:Mo#ng,o%40Pw@h1,h2:27018/shop?replicaSet=rs",
       "mongodb://u:xxxxx@h1,h2:27018/shop?replicaSet=rs"},
      // The driver takes the tail of a password with an unescaped "@" for a host.
      {"mongodb://u:Mo@ngoPw1@host/db?x=1", "mongodb://u:xxxxx@host/db?x=1"},
      {"mongodb://u:a@b,c@h1,h2/db", "mongodb://u:xxxxx@h1,h2/db"},
      // An "@" after the user-info is not part of the password.
      {"mongodb://u:pw@host:27017/db?appname=a@b", "mongodb://u:xxxxx@host:27017/db?appname=a@b"},
      {"mongodb://u:pw@host/d@b?x=1", "mongodb://u:xxxxx@host/d@b?x=1"},
      {"mongodb+srv://u:Mo?ngo@cluster.example.com/db", "mongodb+srv://u:xxxxx@cluster.example.com/db"},
      // No password to the driver.
      {"mongodb://reader@db:27017/shop", "mongodb://reader@db:27017/shop"},
      {"mongodb://db:27017/shop?appname=a@b", "mongodb://db:27017/shop?appname=a@b"},
      // Refused by the driver: masked to the last "@".
      {"mongodb://u:Mo:ngo/Pw@host/db", "mongodb://u:xxxxx@host/db"},
      {"mongodb://u:Mo%zz@host/db", "mongodb://u:xxxxx@host/db"},
      {"not a uri", "not a uri"},
  };
  for (const auto& c : cases) EXPECT_EQ(comm::MaskMongoUri(c.uri), c.shown) << c.uri;
}

TEST(MaskMongoUriTest, DriverReadsTheMaskAsTheSameStringWithAMaskedPassword) {
  const std::string tail = "@db.example:27017/shop?authSource=admin&appname=shop";
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (const std::string& userinfo : UserInfos(random)) {
    const std::string uri = "mongodb://" + userinfo + tail;
    SCOPED_TRACE(uri + " (seed " + std::to_string(seed) + ")");
    const MongoReading read = ReadWithDriver(uri);
    const std::string shown = comm::MaskMongoUri(uri);
    if (read.parsed && !read.password) {
      EXPECT_EQ(shown, uri);
      continue;
    }
    const MongoReading shown_read = ReadWithDriver(shown);
    if (!read.parsed) {
      const auto colon = userinfo.find(':');
      EXPECT_EQ(shown, "mongodb://" + (colon == std::string::npos ? "" : userinfo.substr(0, colon + 1)) +
                           kMask + tail);
      continue;
    }
    ASSERT_TRUE(shown_read.parsed) << shown;
    EXPECT_EQ(shown_read.user, read.user) << shown;
    EXPECT_EQ(shown_read.password, kMask) << shown;
    EXPECT_EQ(shown_read.database, read.database) << shown;
    EXPECT_EQ(shown_read.options, read.options) << shown;
    // No host is left that holds a password's tail: a host name never holds "@".
    for (const std::string& h : shown_read.hosts) EXPECT_EQ(h.find('@'), std::string::npos) << shown;
  }
}

TEST(MaskMongoUriTest, DriverTextsLoseTheRememberedSecrets) {
  comm::RememberMongoSecrets("mongodb://u:Sx7@Qz7Kw,Vb9@127.0.0.1:1/db?x=1");
  comm::RememberMongoSecrets("mongodb://u:Ab:Cd@127.0.0.1:1/db?x=1");
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Failed to resolve qz7kw@127.0.0.1", "Failed to resolve xxxxx@127.0.0.1"},
      {"[QZ7KW:27017] and [vb9@127.0.0.1:1]", "[xxxxx:27017] and [xxxxx@127.0.0.1:1]"},
      {R"(Password "Ab:Cd" must not have unescaped chars)",
       R"(Password "xxxxx" must not have unescaped chars)"},
      {"Sx7@Qz7Kw,Vb9", "xxxxx"},
      {"No suitable servers found", "No suitable servers found"},
  };
  for (const auto& c : cases) EXPECT_EQ(comm::MaskMongoSecrets(c.text), c.shown) << c.text;
}

}  // namespace
