#include "core/history/loss_guard/changed_list.h"

#include <algorithm>
#include <unordered_set>

#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/island_keys.h"

namespace fernwick::dataguard {

using dataapi::List;
using dataapi::Value;

namespace {

// Whether v holds, at any depth, a list the classification treats as an
// item list (not empty, every element an object).
bool HoldsItemList(const Value& v) {
  if (v.IsList()) {
    const List& l = v.list();
    if (!l.empty() && std::all_of(l.begin(), l.end(), [](const Value& e) { return e.IsObject(); })) return true;
    return std::any_of(l.begin(), l.end(), HoldsItemList);
  }
  if (v.IsObject()) {
    const auto& members = v.object().Members();
    return std::any_of(members.begin(), members.end(), [](const dataapi::Member& m) { return HoldsItemList(m.value); });
  }
  return false;
}

// The island with the list under key replaced by its items [at, at + n).
Value CutDown(const Value& island, const std::string& key, size_t at, size_t n) {
  Value out = island;
  Value* data = out.object().Get(kIslandDataKey);
  Value* list = data->object().Get(key);
  const List& items = std::as_const(*list).list();
  *list = Value(List(items.begin() + static_cast<ptrdiff_t>(at), items.begin() + static_cast<ptrdiff_t>(at + n)));
  return out;
}

}  // namespace

const Value* SplicedList(const Value& island, std::string_view key) {
  if (!island.IsObject()) return nullptr;
  const Value* data = island.object().Get(kIslandDataKey);
  if (data == nullptr || !data->IsObject()) return nullptr;
  const Value* list = data->object().Get(key);
  return list != nullptr && list->IsList() ? list : nullptr;
}

std::optional<ListSplice> ShareUnchanged(const Value& earlier, Value& island, std::string_view key) {
  const Value* from = SplicedList(earlier, key);
  if (from == nullptr || SplicedList(island, key) == nullptr) return std::nullopt;
  // The island is the caller's own, so reaching its list copies nothing.
  Value* list = island.object().Get(kIslandDataKey)->object().Get(key);
  const List& a = from->list();
  List& b = list->list();
  size_t front = 0;
  while (front < a.size() && front < b.size() && a[front] == b[front]) {
    b[front] = a[front];
    ++front;
  }
  size_t back = 0;
  while (back < a.size() - front && back < b.size() - front && a[a.size() - 1 - back] == b[b.size() - 1 - back]) {
    b[b.size() - 1 - back] = a[a.size() - 1 - back];
    ++back;
  }
  return ListSplice{std::string(key), front, a.size() - front - back, b.size() - front - back};
}

ListFacts::ListFacts(const List& items) {
  ids_.reserve(items.size());
  for (const Value& e : items) Add(e, 1);
}

void ListFacts::Add(const Value& item, int sign) {
  auto count = [sign](size_t& n) { n = sign > 0 ? n + 1 : n - 1; };
  if (!item.IsObject()) {
    count(not_objects_);
    return;
  }
  if (HoldsItemList(item)) count(nested_);
  std::string id;
  if (!AppendItemID(item, &id)) {
    count(without_id_);
    return;
  }
  if (sign > 0) {
    size_t& n = ids_[std::move(id)];
    if (n > 0) ++duplicates_;
    ++n;
    return;
  }
  auto it = ids_.find(id);
  if (it == ids_.end()) return;
  if (it->second > 1) --duplicates_;
  if (--it->second == 0) ids_.erase(it);
}

void ListFacts::Apply(const List& before, const List& after, const ListSplice& s) {
  for (size_t i = s.at; i < s.at + s.removed && i < before.size(); ++i) Add(before[i], -1);
  for (size_t i = s.at; i < s.at + s.added && i < after.size(); ++i) Add(after[i], 1);
}

size_t ListFacts::Bytes() const {
  size_t n = sizeof(*this) + ids_.bucket_count() * sizeof(void*);
  for (const auto& [id, count] : ids_) n += id.capacity() + 48;
  return n;
}

size_t ListFacts::Count(const std::string& id) const {
  auto it = ids_.find(id);
  return it == ids_.end() ? 0 : it->second;
}

bool SurelyDestroysNothing(const Value& before, const Value& after, const ListSplice& s, const ListFacts& after_facts,
                           bool* fuzzy) {
  *fuzzy = false;
  const Value* bv = SplicedList(before, s.key);
  const Value* av = SplicedList(after, s.key);
  if (bv == nullptr || av == nullptr) return false;
  const List* b = &bv->list();
  const List* a = &av->list();
  if (s.at + s.removed > b->size() || s.at + s.added > a->size() ||
      b->size() - s.removed != a->size() - s.added) {
    return false;
  }
  // Every item an object, ids unique after the save, and every item outside
  // the change with an id and without an item list of its own.
  if (after_facts.NotObjects() > 0 || after_facts.Duplicates() > 0) return false;
  size_t run_without_id = 0, run_nested = 0;
  std::unordered_set<std::string> added_ids;
  for (size_t i = s.at; i < s.at + s.added; ++i) {
    const Value& e = (*a)[i];
    if (HoldsItemList(e)) ++run_nested;
    std::string id;
    if (AppendItemID(e, &id)) {
      added_ids.insert(std::move(id));
    } else {
      ++run_without_id;
    }
  }
  if (after_facts.WithoutID() != run_without_id || after_facts.Nested() != run_nested) return false;
  // No item taken out pairs with an item that stayed.
  for (size_t i = s.at; i < s.at + s.removed; ++i) {
    const Value& e = (*b)[i];
    if (!e.IsObject()) return false;
    std::string id;
    if (AppendItemID(e, &id) && after_facts.Count(id) > 0 && !added_ids.contains(id)) return false;
  }
  Destruction d = ClassifyDestruction(CutDown(before, s.key, s.at, s.removed), CutDown(after, s.key, s.at, s.added));
  *fuzzy = d.FuzzyFallback;
  return d.DestroyedLeaves == 0 && d.RemovedItems == 0 && d.ItemWipes == 0 && d.HugeWipes == 0 &&
         d.PlaceholderResets == 0;
}

}  // namespace fernwick::dataguard
