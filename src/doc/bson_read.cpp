// Reading stored documents as string-keyed maps.
#include "doc/bson.h"
#include "doc/element_reader.h"

namespace doc {

namespace {

Value& Slot(Document& out, std::string_view key) { return out.AppendNull(key); }
Value& Slot(Array& out, std::string_view) { return out.emplace_back(); }

// Reads the elements of the document (or array) `data` into `out`, with room for `expected`
// of them up front rather than growing by doubling: walking the elements once to count them
// costs more. A document whose length or final zero is wrong reads as empty, as libbson
// reads it.
template <typename Container>
void ReadElements(DocumentBytes document, Container& out, std::size_t expected);

// Fills `out` in place, so that no value is moved on its way into its container.
void ReadValue(DocumentBytes document, const Element& e, Value& out) {
  const std::uint8_t* const v = e.value();
  switch (e.type()) {
    case BSON_TYPE_NULL:
      out.Emplace<Null>();
      return;
    case BSON_TYPE_BOOL:
      out.Emplace<bool>(v[0] != 0);
      return;
    case BSON_TYPE_INT32:
      out.Emplace<std::int32_t>(static_cast<std::int32_t>(LoadUint32(v)));
      return;
    case BSON_TYPE_INT64:
      out.Emplace<std::int64_t>(static_cast<std::int64_t>(LoadUint64(v)));
      return;
    case BSON_TYPE_DOUBLE:
      out.Emplace<double>(DoubleValue(v));
      return;
    case BSON_TYPE_UTF8:
      out.Emplace<std::string>(TextValue(v));
      return;
    case BSON_TYPE_OID: {
      ObjectId::Bytes bytes;
      std::memcpy(bytes.data(), v, bytes.size());
      out.Emplace<ObjectId>(bytes);
      return;
    }
    case BSON_TYPE_DATE_TIME:
      out.Emplace<DateTime>(DateTime::FromMillis(static_cast<std::int64_t>(LoadUint64(v))));
      return;
    case BSON_TYPE_DOCUMENT:
      ReadElements(NestedDocument(v), out.Emplace<Document>(), 8);
      return;
    case BSON_TYPE_ARRAY:
      ReadElements(NestedDocument(v), out.Emplace<Array>(), 4);
      return;
    default:
      out.Emplace<RawElement>(RawValue(document, e));
      return;
  }
}

template <typename Container>
void ReadElements(DocumentBytes document, Container& out, std::size_t expected) {
  out.reserve(expected);
  if (!document.framed()) return;
  ElementReader r(document);
  for (Element e; r.Next(e);) ReadValue(document, e, Slot(out, e.key()));
}

}  // namespace

RawElement RawValue(DocumentBytes document, const Element& e) {
  bson_iter_t iter;
  if (!RawIter(document, e, iter)) return RawElement(e.type(), {});
  ScopedBson element;
  bson_append_iter(element.get(), "", 0, &iter);
  const std::uint8_t* data = bson_get_data(element.get());
  return RawElement(e.type(), std::vector<std::uint8_t>(data, data + element.get()->len));
}

void ReadStoredDocument(DocumentBytes document, Document& out) { ReadElements(document, out, 16); }

Value ValueFromBson(const bson_iter_t& iter) {
  // The element alone in a document of its own, read as every stored element is read.
  ScopedBson one;
  bson_append_iter(one.get(), "", 0, &iter);
  Document read;
  ReadElements(DocumentBytes{bson_get_data(one.get()), one.get()->len}, read, 1);
  if (read.empty()) return Value();
  return std::move(read.begin()->value);
}

comm::Error FromBson(const bson_t& document, Document& out) {
  if (document.len < 5) return comm::Error("corrupt BSON document");
  out = Document::FromStored(bson_get_data(&document), document.len);
  return {};
}

}  // namespace doc
