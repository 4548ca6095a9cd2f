#include "lib/html/formatting_list.h"

#include <algorithm>
#include <utility>

namespace html {

std::string FormattingList::SetKey(const std::string& name, const std::vector<Attribute>& attrs) {
  // Attributes match as sets of names and values (a tag repeats no name).
  std::vector<const Attribute*> sorted;
  sorted.reserve(attrs.size());
  for (const Attribute& a : attrs) sorted.push_back(&a);
  std::sort(sorted.begin(), sorted.end(), [](const Attribute* a, const Attribute* b) { return a->key < b->key; });
  std::string key = name;
  for (const Attribute* a : sorted) {
    key += '\0';
    key += std::to_string(a->key.size());
    key += ':';
    key += a->key;
    key += std::to_string(a->value.size());
    key += ':';
    key += a->value;
  }
  return key;
}

int32_t FormattingList::Add(std::string name, int tag, uint32_t kind, std::vector<Attribute> attrs, int32_t open_at,
                            int32_t* dropped_open_at) {
  *dropped_open_at = kNone;
  auto [it, fresh] = set_ids_.try_emplace(SetKey(name, attrs), static_cast<int32_t>(sets_.size()));
  if (fresh) sets_.push_back({});
  const int32_t same = it->second;
  if (sets_[static_cast<size_t>(same)].count >= 3) {
    const int32_t earliest = sets_[static_cast<size_t>(same)].entries[0];
    *dropped_open_at = at(earliest).open_at;
    Remove(earliest);
  }
  int32_t e;
  if (!free_.empty()) {
    e = free_.back();
    free_.pop_back();
  } else {
    e = static_cast<int32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& n = at(e);
  n = Entry{};
  n.name = std::move(name);
  n.attrs = std::move(attrs);
  n.kind = kind;
  n.tag = tag;
  n.open_at = open_at;
  n.same = same;
  n.prev = last_;
  if (last_ != kNone) at(last_).next = e;
  last_ = e;
  n.prev_tag = last_of_[tag];
  if (last_of_[tag] != kNone) at(last_of_[tag]).next_tag = e;
  last_of_[tag] = e;
  SameSet& set = sets_[static_cast<size_t>(same)];
  set.entries[set.count++] = e;
  return e;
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
  SameSet& set = sets_[static_cast<size_t>(n.same)];
  int k = 0;
  while (set.entries[k] != e) ++k;
  for (; k + 1 < set.count; ++k) set.entries[k] = set.entries[k + 1];
  set.count--;
  n.attrs.clear();
  free_.push_back(e);
}

int32_t FormattingList::FirstToReopen() const {
  if (last_ == kNone || at(last_).open_at != kNone) return kNone;
  int32_t e = last_;
  while (at(e).prev != kNone && at(at(e).prev).open_at == kNone) e = at(e).prev;
  return e;
}

}  // namespace html
