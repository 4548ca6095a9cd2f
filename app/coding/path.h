// Where a value sits in a JSON document: the keys and list positions that
// lead to it from the top, as a chain of segments that live on the stack of
// the decoding functions (each segment points at its parent, so descending
// costs nothing and the text is made only when a failure names it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fernwick::app::coding {

class Path {
 public:
  // The top of a document.
  Path() = default;
  // The member `key` of the object at parent. REQUIRES: parent and the text
  // key views outlive this path.
  Path(const Path& parent, std::string_view key) : parent_(&parent), key_(key), is_key_(true) {}
  // The element at `index` of the list at parent. REQUIRES: parent outlives
  // this path.
  Path(const Path& parent, size_t index) : parent_(&parent), index_(index), is_key_(false) {}

  bool top() const { return parent_ == nullptr; }

  // The path as people read it: keys joined by ".", list positions as
  // "[n]" (requests[0].codeChange.held); "the top level" for the top.
  std::string Text() const;

 private:
  void AppendTo(std::string* out) const;

  const Path* parent_ = nullptr;
  std::string_view key_;
  size_t index_ = 0;
  bool is_key_ = false;
};

}  // namespace fernwick::app::coding
