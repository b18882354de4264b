// The run-time face of a record that the generic routes use, and the printed text forms of
// records, identifiers and documents.
#include "doc/any_record.h"

#include <gtest/gtest.h>

#include "comm/print.h"
#include "doc/text_form.h"

namespace {

struct Part {
  std::string Name;
  std::int64_t Count = 0;
};
// Sits in the same namespace as Part, where argument-dependent lookup through the tag's template
// argument can find it.
constexpr auto FieldsOf(doc::Tag<Part>) {
  return std::tuple{doc::Field("name", &Part::Name), doc::Field("count", &Part::Count)};
}

struct Line {
  doc::ObjectId Id;
  doc::ObjectId UserId;
  std::string Name;
  double Price = 0;
  bool Gift = false;
  doc::List<std::string> Colors;
  doc::Ref<Part> Detail;
  doc::DateTime CreateTime;
};
constexpr auto FieldsOf(doc::Tag<Line>) {
  using doc::Field;
  // The printed text follows this order, while the JSON of Fields() comes out in key order, so
  // colors precedes name there.
  return std::tuple{Field("_id", &Line::Id),      Field("userId", &Line::UserId),
                    Field("name", &Line::Name),   Field("price", &Line::Price),
                    Field("gift", &Line::Gift),   Field("colors", &Line::Colors),
                    Field("part", &Line::Detail), Field("createTime", &Line::CreateTime)};
}

// A record whose identifier is in a record embedded in it.
struct Wrapped {
  Line Inner;
  bool Marked = false;
};
// Embedding lifts the inner fields to the top level of the JSON, so a plain "_id" key binds
// Inner.Id. The printed text still nests the inner record in braces of its own.
constexpr auto FieldsOf(doc::Tag<Wrapped>) {
  return std::tuple{doc::Embedded(&Wrapped::Inner), doc::Field("marked", &Wrapped::Marked)};
}

// A record without an identifier.
struct Ids {
  doc::List<std::string> Values;
};
constexpr auto FieldsOf(doc::Tag<Ids>) { return std::tuple{doc::Field("ids", &Ids::Values)}; }

constexpr char kHex[] = "65f1a2b3c4d5e6f708192a3b";

// The price of 0 is bound but left out again, as are the fields the body never set, and the
// unknown key is skipped without failing the bind.
TEST(AnyRecord, BindsClearsItsIdAndWritesOnlyNonEmptyFields) {
  doc::AnyRecord r = Line{};
  ASSERT_TRUE(r);
  ASSERT_FALSE(r.BindJson(std::string(R"({"_id":")") + kHex +
                          R"(","name":"lamp","price":0,"colors":["red"],"unknown":1})"));
  EXPECT_EQ(r.Id().Hex(), kHex);
  EXPECT_EQ(doc::ToJson(r.Fields()),
            std::string(R"({"_id":")") + kHex + R"(","colors":["red"],"name":"lamp"})");
  r.ClearId();
  EXPECT_TRUE(r.Id().IsZero());
  EXPECT_EQ(doc::ToJson(r.Fields()), R"({"colors":["red"],"name":"lamp"})");
  // As yields a pointer only for the type the record was made from; asking for another gives null,
  // not a conversion.
  ASSERT_NE(r.As<Line>(), nullptr);
  EXPECT_EQ(r.As<Line>()->Name, "lamp");
  EXPECT_EQ(r.As<Part>(), nullptr);
}

TEST(AnyRecord, BindingFailuresAndRecordsWithoutAnId) {
  struct Case {
    const char* what;
    doc::AnyRecord record;
    std::string body;
    bool fails;
    std::string id;
  };
  // A failed bind has to leave the identifier zero. A type without an identifier field also reads
  // as zero, and ClearId on it does nothing harmful.
  Case cases[] = {
      {"not JSON", Line{}, "{", true, std::string(24, '0')},
      {"wrong type", Line{}, R"({"name":5})", true, std::string(24, '0')},
      {"malformed identifier", Line{}, R"({"_id":"xyz"})", true, std::string(24, '0')},
      {"embedded identifier", Wrapped{}, std::string(R"({"_id":")") + kHex + "\"}", false, kHex},
      {"no identifier field", Ids{}, R"({"ids":["a"]})", false, std::string(24, '0')},
  };
  for (Case& c : cases) {
    // The result of BindJson converts to true on failure, hence the comparison with fails.
    EXPECT_EQ(static_cast<bool>(c.record.BindJson(c.body)), c.fails) << c.what;
    EXPECT_EQ(c.record.Id().Hex(), c.id) << c.what;
    c.record.ClearId();
    EXPECT_TRUE(c.record.Id().IsZero()) << c.what;
  }
}

TEST(TextForm, RecordsIdentifiersAndDocumentsAsPrintedLines) {
  Line line;
  line.Id = doc::ObjectId::FromHex(kHex);
  // The newline and the control byte must print as escapes, which keeps a record on a single line.
  line.Name = "two\nlines\x01";
  line.Price = 12.5;
  line.Gift = true;
  line.Colors = std::vector<std::string>{"red", "blue"};
  // Printed in UTC whatever offset was parsed: 16:30 at +08:00 becomes 08:30Z.
  line.CreateTime = *doc::DateTime::Parse("2024-05-01T16:30:00+08:00");
  const std::string zero = R"(ObjectID("000000000000000000000000"))";
  EXPECT_EQ(comm::Sprintln(doc::AnyRecord(line)),
            std::string("{ObjectID(\"") + kHex + "\") " + zero +
                " two\\nlines\\x01 12.5 true [red blue] <nil> 2024-05-01T08:30:00Z}\n");

  // With Detail set, its fields print in braces in place of <nil>; a list that was reset prints as
  // [].
  line.Detail = Part{"bolt", 3};
  line.Colors.reset();
  EXPECT_EQ(doc::RecordText(Wrapped{line, false}),
            std::string("{{ObjectID(\"") + kHex + "\") " + zero +
                " two\\nlines\\x01 12.5 true [] {bolt 3} 2024-05-01T08:30:00Z} false}");

  // Keys are given out of order on purpose: the text lists them sorted, as a, id, list, z. Strings
  // appear without quotes, and a null element as <nil>.
  const doc::Document d{{"z", 1},
                        {"a", doc::Document{{"k", "v\r"}}},
                        {"list", doc::Array{doc::Value(), doc::Value(2.5)}},
                        {"id", doc::ObjectId::FromHex(kHex)}};
  EXPECT_EQ(comm::Sprint(d),
            std::string("map[a:map[k:v\\r] id:ObjectID(\"") + kHex + "\") list:[<nil> 2.5] z:1]");
  EXPECT_EQ(comm::Sprint(doc::AnyRecord()), "<nil>");
}

}  // namespace
