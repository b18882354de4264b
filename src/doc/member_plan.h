#pragma once
// How the members of a document read as a map are written: in byte order of their keys, and
// of a repeated key only the last, as a map holds it (equal keys keep their stored order, so
// the last one is known).
//
// Sorting the keys and escaping them is most of the cost of writing a small document, and the
// documents of a page mostly have the same keys in the same order. So a plan (the order and
// each key's JSON text) is made once and kept for the next document at the same depth, which
// uses it when its keys are the same.
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace doc {

using KeyList = boost::container::small_vector<std::string_view, 32>;

class MemberPlan {
 public:
  // Makes the plan for documents with these keys, in their stored order.
  void Make(const KeyList& keys);
  // Whether the plan was made for these keys.
  bool Fits(const KeyList& keys) const;

  // How many members are written.
  std::size_t size() const { return written_.size(); }
  // The stored position of the j-th member written.
  std::size_t member(std::size_t j) const { return written_[j].member; }
  // Its key in JSON form with the colon: "name":
  std::string_view key_json(std::size_t j) const {
    const std::size_t begin = j == 0 ? 0 : written_[j - 1].json_end;
    return std::string_view(json_).substr(begin, written_[j].json_end - begin);
  }

 private:
  struct Written {
    std::uint32_t member;
    std::uint32_t json_end;  // where its key's JSON text ends in json_
  };
  std::string keys_;  // the keys in stored order, one after another
  boost::container::small_vector<std::uint32_t, 32> key_ends_;
  boost::container::small_vector<Written, 32> written_;
  std::string json_;
};

// The plan for a document with these keys at the current depth (see PlanDepth): the one kept
// there when it fits, else a new one, kept for the next document. Below the depths that keep
// one, `own` is made and returned.
const MemberPlan& PlanFor(const KeyList& keys, MemberPlan& own);

// While a document's members are written: documents among them are one level deeper.
class PlanDepth {
 public:
  PlanDepth();
  ~PlanDepth();
  PlanDepth(const PlanDepth&) = delete;
  PlanDepth& operator=(const PlanDepth&) = delete;
};

}  // namespace doc
