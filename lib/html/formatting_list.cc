#include "lib/html/formatting_list.h"

#include <algorithm>
#include <utility>

namespace html {

// Puts an entry into the group of its tag and attribute set (attributes
// match as sets of names and values: a tag repeats no name).
void FormattingList::Group(int32_t e) {
  const std::vector<Attribute>& attrs = AttrsOf(e);
  std::vector<const Attribute*> sorted;
  sorted.reserve(attrs.size());
  for (const Attribute& a : attrs) sorted.push_back(&a);
  std::sort(sorted.begin(), sorted.end(), [](const Attribute* a, const Attribute* b) { return a->key < b->key; });
  key_ = std::to_string(at(e).tag);
  key_ += '/';
  key_ += std::to_string(at(e).level);
  for (const Attribute* a : sorted) {
    key_ += '\0';
    key_ += std::to_string(a->key.size());
    key_ += ':';
    key_ += a->key;
    key_ += std::to_string(a->value.size());
    key_ += ':';
    key_ += a->value;
  }
  auto [it, fresh] = set_ids_.try_emplace(key_, static_cast<int32_t>(sets_.size()));
  if (fresh) sets_.push_back({});
  at(e).same = it->second;
}

int32_t FormattingList::NewEntry() {
  if (free_.empty()) {
    entries_.emplace_back();
    return static_cast<int32_t>(entries_.size() - 1);
  }
  const int32_t e = free_.back();
  free_.pop_back();
  return e;
}

int32_t FormattingList::Add(int tag, uint32_t kind, Node* node, std::vector<Attribute> attrs, int32_t open_at,
                            int32_t* dropped_open_at) {
  *dropped_open_at = kNone;
  const int32_t e = NewEntry();
  {
    Entry& n = at(e);
    n = Entry{};
    n.tag = tag;
    n.kind = kind;
    n.node = node;
    n.kept = node == nullptr;
    if (n.kept) n.attrs = std::move(attrs);
    n.open_at = open_at;
    n.level = markers_;
  }
  // Only a tag with three entries can have three of one attribute set; its
  // entries are grouped from then on (each once).
  if (!grouped_[tag] && count_of_[tag] >= 3) {
    std::vector<int32_t> older;
    for (int32_t o = last_of_[tag]; o != kNone; o = at(o).prev_tag) older.push_back(o);
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
      Group(*it);
      SameSet& set = sets_[static_cast<size_t>(at(*it).same)];
      set.entries[set.count++] = *it;
    }
    grouped_[tag] = true;
  }
  if (grouped_[tag]) {
    Group(e);
    const int32_t same = at(e).same;
    if (sets_[static_cast<size_t>(same)].count >= 3) {
      const int32_t earliest = sets_[static_cast<size_t>(same)].entries[0];
      *dropped_open_at = at(earliest).open_at;
      Remove(earliest);
    }
    SameSet& set = sets_[static_cast<size_t>(same)];
    set.entries[set.count++] = e;
  }
  Entry& n = at(e);
  n.prev = last_;
  if (last_ != kNone) at(last_).next = e;
  last_ = e;
  n.prev_tag = last_of_[tag];
  if (last_of_[tag] != kNone) at(last_of_[tag]).next_tag = e;
  last_of_[tag] = e;
  count_of_[tag]++;
  return e;
}

void FormattingList::Closed(int32_t e) {
  Entry& n = at(e);
  n.open_at = kNone;
  if (!n.kept) {
    n.attrs = n.node->attributes();
    n.kept = true;
  }
}

void FormattingList::Remove(int32_t e) {
  Entry& n = at(e);
  if (n.prev != kNone) at(n.prev).next = n.next;
  if (n.next != kNone) {
    at(n.next).prev = n.prev;
  } else {
    last_ = n.prev;
  }
  if (n.prev_tag != kNone) at(n.prev_tag).next_tag = n.next_tag;
  if (n.next_tag != kNone) {
    at(n.next_tag).prev_tag = n.prev_tag;
  } else {
    last_of_[n.tag] = n.prev_tag;
  }
  if (n.same != kNone) {
    SameSet& set = sets_[static_cast<size_t>(n.same)];
    int k = 0;
    while (set.entries[k] != e) ++k;
    for (; k + 1 < set.count; ++k) set.entries[k] = set.entries[k + 1];
    set.count--;
  }
  if (--count_of_[n.tag] == 0) grouped_[n.tag] = false;
  n.attrs.clear();
  n.node = nullptr;
  free_.push_back(e);
}

void FormattingList::AddMarker() {
  const int32_t e = NewEntry();
  Entry& n = at(e);
  n = Entry{};
  n.tag = kNone;
  n.open_at = kMarkerAt;
  n.level = markers_;
  n.prev = last_;
  if (last_ != kNone) at(last_).next = e;
  last_ = e;
  markers_++;
}

void FormattingList::ClearToLastMarker() {
  while (last_ != kNone && at(last_).tag != kNone) Remove(last_);
  if (last_ == kNone) return;
  const int32_t e = last_;
  Entry& n = at(e);
  last_ = n.prev;
  if (last_ != kNone) at(last_).next = kNone;
  n = Entry{};
  free_.push_back(e);
  markers_--;
}

int32_t FormattingList::FirstToReopen() const {
  if (last_ == kNone || at(last_).open_at != kNone) return kNone;
  int32_t e = last_;
  while (at(e).prev != kNone && at(at(e).prev).open_at == kNone) e = at(e).prev;
  return e;
}

}  // namespace html
