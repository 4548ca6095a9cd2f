// A list of elements by their document positions, ascending, as a finder
// keeps the matches of a selector in the whole page. The positions are held
// apart from the nodes, so a search looks at four bytes an entry.
//
// A reader asks for the matches of context after context, mostly in
// document order: each search goes on from where the previous one of its
// kind ended (a cursor), widening its step until it passes the position
// sought and then halving back. A search costs steps logarithmic in the
// distance from the cursor, so contexts taken in order cost a few steps
// each, however long the list; contexts taken in any other order still
// get the right answer, in steps logarithmic in the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::dataapi {

class PlaceList {
 public:
  // The cursors: one for the starts of ranges, one for their ends.
  enum Cursor { kStart = 0, kEnd = 1 };

  // REQUIRES: pos is greater than every position added so far.
  void Add(uint32_t pos, html::Node* node) {
    pos_.push_back(pos);
    nodes_.push_back(node);
  }
  size_t size() const { return pos_.size(); }
  bool empty() const { return pos_.empty(); }
  uint32_t pos(size_t i) const { return pos_[i]; }
  html::Node* node(size_t i) const { return nodes_[i]; }
  // Drops every entry and puts the cursors back at the front.
  void clear() {
    pos_.clear();
    nodes_.clear();
    cursor_[kStart] = cursor_[kEnd] = 0;
  }

  // The index of the first entry whose position is at least key (size()
  // when there is none), sought from the given cursor, which then stands
  // there.
  size_t Seek(uint32_t key, Cursor which) {
    const size_t n = pos_.size();
    size_t c = std::min(cursor_[which], n);
    size_t lo = 0, hi = n;
    if (c < n && pos_[c] < key) {
      // Forward: every entry up to c is below key.
      lo = c + 1;
      size_t step = 1;
      while (lo + step <= n && pos_[lo + step - 1] < key) {
        lo += step;
        step *= 2;
      }
      hi = std::min(lo + step - 1, n);
    } else {
      // Backward: every entry from c on is at least key.
      hi = c;
      size_t step = 1;
      while (hi >= step && pos_[hi - step] >= key) {
        hi -= step;
        step *= 2;
      }
      lo = hi >= step ? hi - step + 1 : 0;
    }
    const size_t at = static_cast<size_t>(std::lower_bound(pos_.begin() + lo, pos_.begin() + hi, key) - pos_.begin());
    cursor_[which] = at;
    return at;
  }

 private:
  std::vector<uint32_t> pos_;
  std::vector<html::Node*> nodes_;
  size_t cursor_[2] = {0, 0};
};

}  // namespace fernwick::dataapi
