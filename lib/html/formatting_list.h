// The list of active formatting elements of the HTML tree construction
// rules, with the markers that table cells and captions open (applets,
// objects, marquees and templates are left to the full parser).
//
// Each entry stands for a formatting element (a, b, i, ...) the parser
// reopens when it is closed too early: its tag (numbered by the caller), its
// element (whose attributes the entry copies once that element is closed
// while the entry stays), the place of that element on the stack of open
// elements (kNone while it is closed), and its place in the list. Every step
// is O(1) (amortised) but finding the entries to reopen, which costs one
// step for each element reopened: the entries of one tag are chained, and
// once a tag has three entries its entries are also grouped by attribute
// set, at most three a set (the list keeps no more). A marker hides the
// entries before it until it is cleared: each entry knows how many markers
// stood before it, so the last entry of a tag after the last marker is
// found in one step, and clearing to a marker costs one step an entry.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/html/dom.h"

namespace html {

class FormattingList {
 public:
  static constexpr int32_t kNone = -1;
  static constexpr int kTags = 14;  // the formatting tags, numbered by the caller

  struct Entry {
    int tag = 0;        // its number among the formatting tags
    uint32_t kind = 0;  // the caller's kind of the tag
    Node* node = nullptr;  // its element (nullptr for a build that makes none)
    std::vector<Attribute> attrs;  // the element's attributes, once kept
    bool kept = false;             // attrs holds them (else node does)
    int32_t open_at = kNone;       // its element's place on the stack of open elements
    int32_t prev = kNone, next = kNone;          // the list, in order
    int32_t prev_tag = kNone, next_tag = kNone;  // the entries of the same tag, in order
    int32_t same = kNone;                        // its attribute set, once grouped
    int32_t level = 0;                           // the markers before it
  };
  // A marker's open_at: it stands for no element, yet stops a reopening.
  static constexpr int32_t kMarkerAt = -2;

  int32_t Last() const { return last_; }
  // The last entry of a tag after the last marker (kNone when there is none).
  int32_t LastOf(int tag) const {
    const int32_t e = last_of_[tag];
    return e != kNone && at(e).level == markers_ ? e : kNone;
  }
  Entry& at(int32_t e) { return entries_[static_cast<size_t>(e)]; }
  const Entry& at(int32_t e) const { return entries_[static_cast<size_t>(e)]; }
  // The attributes of an entry's element.
  const std::vector<Attribute>& AttrsOf(int32_t e) const { return at(e).kept ? at(e).attrs : at(e).node->attributes(); }

  // Appends an entry for an element just opened at open_at: node, or, for
  // a build that makes no node, attrs. A fourth entry of one tag and
  // attribute set first takes the earliest of the three out of the list;
  // *dropped_open_at is then where its element stands on the stack (kNone
  // when it is closed or nothing was taken out).
  int32_t Add(int tag, uint32_t kind, Node* node, std::vector<Attribute> attrs, int32_t open_at,
              int32_t* dropped_open_at);

  // The element of an entry that stays in the list was closed.
  void Closed(int32_t e);

  // Takes an entry out of the list.
  void Remove(int32_t e);

  // Appends a marker (a cell or caption was opened).
  void AddMarker();
  // Takes out the entries after the last marker and that marker (the cell or
  // caption that opened it was closed, with every element inside it). No
  // element on the stack may still stand for those entries.
  void ClearToLastMarker();
  int32_t Markers() const { return markers_; }

  // The first entry of the run at the end of the list whose elements are
  // closed (they are reopened in list order), or kNone when the last entry's
  // element is open or the list is empty.
  int32_t FirstToReopen() const;

 private:
  struct SameSet {
    int32_t entries[3];
    int count = 0;
  };
  void Group(int32_t e);
  // A free entry, or a new one at the end.
  int32_t NewEntry();

  std::vector<Entry> entries_;
  std::vector<int32_t> free_;
  int32_t last_ = kNone;
  int32_t markers_ = 0;  // markers in the list
  int32_t last_of_[kTags] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                             kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  int count_of_[kTags] = {};      // entries of each tag
  bool grouped_[kTags] = {};      // every entry of the tag is in its attribute set
  std::unordered_map<std::string, int32_t> set_ids_;
  std::vector<SameSet> sets_;
  std::string key_;  // scratch
};

}  // namespace html
