#pragma once
// A record whose type only the code that made it knows: the generic resource routes bind a
// request body into it, read and clear its identifier, store it and print it, all through
// its field table, and the resource's own callbacks reach the typed record with As<T>().
//
//   doc::AnyRecord line = model::ShopCart{};
//   if (comm::Error e = line.BindJson(body)) ...
//   line.As<model::ShopCart>()->UpdateTime = doc::DateTime::Now();
//
// A default-made AnyRecord holds no record. It is moved, not copied.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "comm/error.h"
#include "doc/record.h"
#include "doc/text_form.h"

namespace doc {

class AnyRecord {
 public:
  AnyRecord() = default;  // no record
  template <Record T>
  requires(!std::is_same_v<std::decay_t<T>, AnyRecord>)
      AnyRecord(T record)  // NOLINT(google-explicit-constructor): callbacks return plain records
      : impl_(std::make_unique<Model<T>>(std::move(record))) {}

  explicit operator bool() const { return impl_ != nullptr; }

  // Binds a JSON body by the record's JSON keys (the rules of record.h).
  comm::Error BindJson(std::string_view body) { return impl_->BindJson(body); }
  // The field stored under "_id"; the zero identifier for a record without one.
  ObjectId Id() const { return impl_->Id(); }
  // Makes that field the zero identifier, so that nothing writes "_id".
  void ClearId() { impl_->ClearId(); }
  // What storing the record writes: its non-empty fields by their document keys.
  BsonPtr ToBson() const { return impl_->ToBson(); }
  // The same, as a document that can be narrowed before it is written.
  Document Fields() const;
  void AppendText(std::string& out) const { impl_->AppendText(out); }

  // The record when it is a T; nullptr otherwise.
  template <Record T>
  T* As() {
    auto* model = dynamic_cast<Model<T>*>(impl_.get());
    return model != nullptr ? &model->record : nullptr;
  }
  template <Record T>
  const T* As() const {
    const auto* model = dynamic_cast<const Model<T>*>(impl_.get());
    return model != nullptr ? &model->record : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual comm::Error BindJson(std::string_view body) = 0;
    virtual ObjectId Id() const = 0;
    virtual void ClearId() = 0;
    virtual BsonPtr ToBson() const = 0;
    virtual void AppendText(std::string& out) const = 0;
  };

  template <Record T>
  struct Model final : Concept {
    explicit Model(T r) : record(std::move(r)) {}
    comm::Error BindJson(std::string_view body) override { return doc::BindJson(body, record); }
    ObjectId Id() const override {
      const ObjectId* id = IdField(record);
      return id != nullptr ? *id : ObjectId();
    }
    void ClearId() override {
      if (ObjectId* id = IdField(record)) *id = ObjectId();
    }
    BsonPtr ToBson() const override { return doc::ToBson(record); }
    void AppendText(std::string& out) const override { doc::AppendText(out, record); }
    T record;
  };

  // The identifier field of a record (or of a record embedded in it); R may be const.
  template <typename R>
  static auto IdField(R& record) {
    using Id = std::conditional_t<std::is_const_v<R>, const ObjectId, ObjectId>;
    Id* found = nullptr;
    ForEachField<std::remove_const_t<R>>([&](const auto& def) {
      if (found != nullptr) return;
      auto& member = record.*def.member;
      if constexpr (kIsEmbedded<std::decay_t<decltype(def)>>) {
        found = IdField(member);
      } else if constexpr (std::is_same_v<std::decay_t<decltype(member)>, ObjectId>) {
        if (def.doc_key == "_id") found = &member;
      }
    });
    return found;
  }

  std::unique_ptr<Concept> impl_;
};

// For the repository's operations, which store records and documents alike.
inline BsonPtr ToBson(const AnyRecord& record) { return record.ToBson(); }

inline void AppendText(std::string& out, const AnyRecord& record, bool = false) {
  if (record) {
    record.AppendText(out);
  } else {
    out.append("<nil>");
  }
}

}  // namespace doc
