// Masking the secrets of connection strings before they are shown.
#include <gtest/gtest.h>

#include "comm/mask.h"

namespace {

TEST(MaskUrlPasswordTest, MasksPasswordsAndTokensOnly) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://user:secret@host:4222", "nats://user:xxxxx@host:4222"},
      {"nats://user:@host", "nats://user:xxxxx@host"},
      {"nats://s3cr3t-token@host:4222", "nats://xxxxx@host:4222"},
      {"tls://user:pw@host", "tls://user:xxxxx@host"},
      {"user:secret@host:4222", "user:xxxxx@host:4222"},
      {"nats://user:p@ss/w0rd@host", "nats://user:xxxxx@host"},
      {"nats://a:one@h1:4222,nats://b:two@h2:4222,nats://h3:4222",
       "nats://a:xxxxx@h1:4222,nats://b:xxxxx@h2:4222,nats://h3:4222"},
      {"mongodb://admin:pw@db:27017/shop?authSource=admin",
       "mongodb://admin:xxxxx@db:27017/shop?authSource=admin"},
      {"mongodb://reader@db:27017/shop", "mongodb://reader@db:27017/shop"},
      {"redis://host:6379?name=a@b", "redis://host:6379?name=a@b"},
  };
  for (const auto& c : cases) EXPECT_EQ(comm::MaskUrlPassword(c.url), c.shown) << c.url;
}

}  // namespace
