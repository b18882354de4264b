// The test bed's three servers answer: a NATS round trip, a Redis PING, a MongoDB ping and
// insert/find. Everything else that needs a server builds on these.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <mongoc/mongoc.h>
#include <nats/nats.h>

#include <cstring>

#include "support/testbed.h"

TEST(Testbed, NatsAnswersARequest) {
  natsConnection* nc = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&nc, testbed::NatsUrl().c_str()), NATS_OK);
  natsSubscription* sub = nullptr;
  // The lambda captures nothing, which lets it convert to the C function pointer that the library
  // takes. It owns the message it is handed and has to destroy it.
  auto echo = [](natsConnection* c, natsSubscription*, natsMsg* m, void*) {
    natsConnection_Publish(c, natsMsg_GetReply(m), natsMsg_GetData(m), natsMsg_GetDataLength(m));
    natsMsg_Destroy(m);
  };
  ASSERT_EQ(natsConnection_Subscribe(&sub, nc, "testbed.echo", echo, nullptr), NATS_OK);
  natsMsg* reply = nullptr;
  // The request travels to the server and back to the subscription on this same connection. The
  // reply goes to a subject made for the request, and the call gives up after 2000 milliseconds.
  ASSERT_EQ(natsConnection_RequestString(&reply, nc, "testbed.echo", "ping", 2000), NATS_OK);
  EXPECT_EQ(std::string(natsMsg_GetData(reply), natsMsg_GetDataLength(reply)), "ping");
  natsMsg_Destroy(reply);
  natsSubscription_Destroy(sub);
  natsConnection_Destroy(nc);
}

TEST(Testbed, RedisAnswersPing) {
  const std::string addr = testbed::RedisAddr();
  const auto colon = addr.rfind(':');
  redisContext* c = redisConnect(addr.substr(0, colon).c_str(), std::stoi(addr.substr(colon + 1)));
  ASSERT_NE(c, nullptr);
  // hiredis reports a failed connection in `err` of a context that is not null, so both checks are
  // needed.
  ASSERT_EQ(c->err, 0) << c->errstr;
  auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->str, "PONG");
  freeReplyObject(r);
  redisFree(c);
}

TEST(Testbed, MongoStoresAndFindsADocument) {
  // The driver requires this call before its other functions.
  mongoc_init();
  bson_error_t error;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(testbed::MongoUri().c_str(), &error);
  ASSERT_NE(uri, nullptr) << error.message;
  mongoc_client_t* client = mongoc_client_new_from_uri(uri);
  bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
  EXPECT_TRUE(mongoc_client_command_simple(client, "admin", ping, nullptr, nullptr, &error))
      << error.message;
  mongoc_collection_t* coll = mongoc_client_get_collection(client, "testbed", "smoke");
  bson_t* doc = BCON_NEW("name", BCON_UTF8("smoke"), "n", BCON_INT32(7));
  ASSERT_TRUE(mongoc_collection_insert_one(coll, doc, nullptr, nullptr, &error)) << error.message;
  bson_t* filter = BCON_NEW("name", BCON_UTF8("smoke"));
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, filter, nullptr, nullptr);
  // The cursor owns the document it returns, so `found` and the iterator over it are used only
  // while the cursor lives.
  const bson_t* found = nullptr;
  ASSERT_TRUE(mongoc_cursor_next(cursor, &found));
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, found, "n"));
  // bson_iter_int32 matches the type stored with BCON_INT32 above.
  EXPECT_EQ(bson_iter_int32(&it), 7);
  // Dropping the collection keeps this document out of the next run against the same server.
  mongoc_collection_drop(coll, nullptr);
  // The cursor and the collection came from the client, so they are destroyed before it.
  mongoc_cursor_destroy(cursor);
  bson_destroy(filter);
  bson_destroy(doc);
  bson_destroy(ping);
  mongoc_collection_destroy(coll);
  mongoc_client_destroy(client);
  mongoc_uri_destroy(uri);
}
