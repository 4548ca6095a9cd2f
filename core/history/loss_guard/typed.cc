#include "core/history/loss_guard/typed.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/preview.h"
#include "core/history/loss_guard/script_text.h"
#include "lib/json/reader.h"

namespace fernwick::dataguard {

using dataapi::Object;
using dataapi::Value;

namespace {

constexpr std::string_view kAnyElement = "[*]";
// Fewer remembered values than this never make an "all-typed" verdict.
constexpr size_t kMinAllTyped = 3;

// Queues of positions per key, taken from the front.
class PositionQueues {
 public:
  void Push(std::string key, size_t pos) { q_[std::move(key)].items.push_back(pos); }
  bool Take(const std::string& key, size_t* pos) {
    auto it = q_.find(key);
    if (it == q_.end() || it->second.head >= it->second.items.size()) return false;
    *pos = it->second.items[it->second.head++];
    return true;
  }

 private:
  struct Queue {
    std::vector<size_t> items;
    size_t head = 0;
  };
  std::unordered_map<std::string, Queue> q_;
};

std::string PathDigest(const TypedValue& t) { return t.Path + '\0' + t.Digest; }

bool IsTextDigest(const std::string& digest) { return !digest.empty() && digest[0] == '"'; }

bool IsBracket(std::string_view step) { return !step.empty() && step[0] == '['; }

std::string ChildPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Where Collect puts the leaves: their records and, when values is set,
// the leaves themselves with the previews left out (PreviewOf fills them).
struct Leaves {
  std::vector<TypedValue>* out;
  std::vector<const Value*>* values = nullptr;
};

void Collect(const Value& v, const std::string& path, bool top, const Leaves& out);

void CollectItemLeaves(const Object& item, const std::string& path, std::string_view skip, const Leaves& out) {
  for (size_t i : item.InOrder()) {
    const auto& m = item.Members()[i];
    if (m.key == skip) continue;
    Collect(m.value, ChildPath(path, m.key), false, out);
  }
}

std::string PreviewOf(const Value& v) { return TruncatePreview(v.IsText() ? v.text() : ScriptJSON(v)); }

// The leaves' paths and digests, without previews.
std::vector<TypedValue> BareLeaves(const Value& island);

void Collect(const Value& v, const std::string& path, bool top, const Leaves& out) {
  if (v.IsList()) {
    const auto& l = v.list();
    bool items = !l.empty() && std::all_of(l.begin(), l.end(), [](const Value& e) { return e.IsObject(); });
    for (const Value& e : l) {
      std::optional<std::string> id = items ? ItemID(e) : std::nullopt;
      if (id) {
        std::string_view key = std::string_view(*id).substr(0, id->find(':'));
        CollectItemLeaves(e.object(), path + "[" + *id + "]", key, out);
      } else {
        Collect(e, path + std::string(kAnyElement), false, out);
      }
    }
    return;
  }
  if (v.IsObject()) {
    const Object& o = v.object();
    for (size_t i : o.InOrder()) {
      const auto& m = o.Members()[i];
      if (top && (m.key == kCodecsKey || m.key == kFormKey)) continue;
      Collect(m.value, ChildPath(path, m.key), false, out);
    }
    return;
  }
  if (!Meaningful(v)) return;
  TypedValue t;
  t.Path = path;
  t.Digest = StableDigest(v);
  if (out.values) {
    out.values->push_back(&v);
  } else {
    t.Preview = PreviewOf(v);
  }
  out.out->push_back(std::move(t));
}

// One yes or no per value of typed: still in the island (exactly, or for
// texts under the same field of another item).
std::vector<bool> TypedPresent(const std::vector<TypedValue>& typed, const Value& island) {
  std::vector<TypedValue> leaves = BareLeaves(island);
  std::vector<bool> present(typed.size(), false), taken(leaves.size(), false);
  PositionQueues exact;
  for (size_t i = 0; i < leaves.size(); ++i) exact.Push(PathDigest(leaves[i]), i);
  for (size_t k = 0; k < typed.size(); ++k) {
    size_t i;
    if (exact.Take(PathDigest(typed[k]), &i)) {
      present[k] = true;
      taken[i] = true;
    }
  }
  PositionQueues loose;
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (!taken[i] && IsTextDigest(leaves[i].Digest)) loose.Push(TypedNormalPath(leaves[i].Path) + '\0' + leaves[i].Digest, i);
  }
  for (size_t k = 0; k < typed.size(); ++k) {
    if (present[k] || !IsTextDigest(typed[k].Digest)) continue;
    size_t i;
    if (loose.Take(TypedNormalPath(typed[k].Path) + '\0' + typed[k].Digest, &i)) present[k] = true;
  }
  return present;
}

bool HasDeclaredCodecs(const Value& island) {
  if (!island.IsObject()) return false;
  const Value* c = island.object().Get(kCodecsKey);
  return c && c->IsObject() && c->object().Len() > 0;
}

std::vector<TypedValue> CapTyped(std::vector<TypedValue> v) {
  if (v.size() <= kMaxTyped) return v;
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a].At < v[b].At; });
  std::vector<bool> drop(v.size(), false);
  for (size_t i = 0; i < v.size() - kMaxTyped; ++i) drop[order[i]] = true;
  std::vector<TypedValue> out;
  out.reserve(kMaxTyped);
  for (size_t i = 0; i < v.size(); ++i) {
    if (!drop[i]) out.push_back(std::move(v[i]));
  }
  return out;
}

const Value* TypedItemByID(const Value& list, std::string_view bracket) {
  if (!list.IsList() || bracket.size() < 2) return nullptr;
  std::string_view id = bracket.substr(1, bracket.back() == ']' ? bracket.size() - 2 : bracket.size() - 1);
  for (const Value& e : list.list()) {
    std::optional<std::string> eid = ItemID(e);
    if (eid && *eid == id) return &e;
  }
  return nullptr;
}

// The value along steps[0, n), or nullptr on any miss.
const Value* WalkExisting(const Value& root, const std::vector<std::string>& steps, size_t n) {
  const Value* v = &root;
  for (size_t i = 0; i < n && v; ++i) {
    if (IsBracket(steps[i])) {
      v = TypedItemByID(*v, steps[i]);
    } else {
      v = v->IsObject() ? v->object().Get(steps[i]) : nullptr;
    }
  }
  return v;
}

// WalkExisting for a change: every list and object on the way is made the
// copy's own, so that a change through the answer reaches no other value.
Value* WalkExistingMut(Value& root, const std::vector<std::string>& steps, size_t n) {
  Value* v = &root;
  for (size_t i = 0; i < n && v; ++i) {
    if (IsBracket(steps[i])) {
      const Value* item = TypedItemByID(std::as_const(*v), steps[i]);
      if (!item) return nullptr;
      const size_t at = static_cast<size_t>(item - std::as_const(*v).list().data());
      v = &v->list()[at];
    } else {
      v = v->IsObject() ? v->object().Get(steps[i]) : nullptr;
    }
  }
  return v;
}

bool PutBackAppend(Value& copy, const TypedValue& t, const std::vector<std::string>& steps, const Value& source) {
  if (steps.empty() || IsBracket(steps.back())) return false;
  const Value* src = WalkExisting(source, steps, steps.size());
  if (!src || !src->IsList()) return false;
  const Value* found = nullptr;
  for (const Value& e : src->list()) {
    if ((e.IsText() || IsAbsent(e)) && StableDigest(e) == t.Digest) {
      found = &e;
      break;
    }
  }
  if (!found) return false;
  Value* parent = WalkExistingMut(copy, steps, steps.size() - 1);
  if (!parent || !parent->IsObject()) return false;
  const Value* list = parent->object().Get(steps.back());
  if (!list || !list->IsList()) return false;
  for (const Value& e : list->list()) {
    if (StableDigest(e) == t.Digest) return false;
  }
  dataapi::List grown = list->list();
  grown.push_back(*found);
  parent->object().Set(steps.back(), Value(std::move(grown)));
  return true;
}

bool PutBackOne(Value& copy, const TypedValue& t, const Value& source) {
  std::vector<std::string> steps = TypedSegments(t.Path);
  if (steps.empty()) return false;
  if (steps.back() == kAnyElement) {
    steps.pop_back();
    return PutBackAppend(copy, t, steps, source);
  }
  if (IsBracket(steps.back())) return false;
  if (std::find(steps.begin(), steps.end(), kAnyElement) != steps.end()) return false;
  const Value* src = WalkExisting(source, steps, steps.size());
  if (!src || StableDigest(*src) != t.Digest) return false;
  Value* parent = WalkExistingMut(copy, steps, steps.size() - 1);
  if (!parent || !parent->IsObject()) return false;
  parent->object().Set(steps.back(), *src);
  return true;
}

}  // namespace

namespace {

std::vector<TypedValue> BareLeaves(const Value& island) {
  std::vector<TypedValue> out;
  std::vector<const Value*> values;
  Collect(island, "", true, Leaves{&out, &values});
  return out;
}

}  // namespace

std::vector<TypedValue> CollectTypedLeaves(const Value& island) {
  std::vector<TypedValue> out;
  Collect(island, "", true, Leaves{&out});
  return out;
}

std::vector<std::string> TypedSegments(std::string_view path) {
  std::vector<std::string> out;
  std::string cur;
  size_t i = 0;
  while (i < path.size()) {
    char c = path[i];
    if (c == '.') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      ++i;
    } else if (c == '[') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      size_t close = path.find(']', i);
      if (close == std::string_view::npos) {
        out.emplace_back(path.substr(i));
        return out;
      }
      out.emplace_back(path.substr(i, close - i + 1));
      i = close + 1;
    } else {
      cur.push_back(c);
      ++i;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string TypedNormalPath(std::string_view path) {
  std::string out;
  bool first = true;
  for (const std::string& s : TypedSegments(path)) {
    if (!first) out.push_back('.');
    first = false;
    out += IsBracket(s) ? std::string(kAnyElement) : s;
  }
  return out;
}

std::vector<TypedValue> DropGone(const std::vector<TypedValue>& typed, const Value& island) {
  std::vector<bool> present = TypedPresent(typed, island);
  std::vector<TypedValue> out;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (present[i]) out.push_back(typed[i]);
  }
  return out;
}

namespace {

// A leaf's key as UpdateTyped compares them, path and digest, viewed
// without making the digest: a text's digest is its quoted text, so texts
// compare by their text, other leaves by their (short) digest.
struct Probe {
  std::string_view path;
  bool is_text = false;
  std::string_view text;  // the text, or the digest of any other leaf
  size_t hash = 0;
  bool operator==(const Probe& o) const {
    return hash == o.hash && is_text == o.is_text && path == o.path && text == o.text;
  }
};

struct ProbeHash {
  size_t operator()(const Probe& p) const { return p.hash; }
};

size_t HashOf(std::string_view path, bool is_text, std::string_view text) {
  std::hash<std::string_view> h;
  return h(path) * 0x9E3779B97F4A7C15ull ^ (h(text) + (is_text ? 0x7F4A7C15ull : 0));
}

// The typed leaves of an island in Collect's order, their paths written one
// after another into one buffer, their digests made only for leaves that
// are not texts. The leaves of one list of items may be tracked item by
// item, so that the index of an island that differs from this one in a few
// items of that list is made by copying the leaves of the others.
class LeafIndex : public TypedLeaves {
 public:
  LeafIndex(const Value& island, const Value* tracked) : tracked_(tracked) {
    std::string path;
    Walk(island, path, true);
  }
  // The index of island, whose list tracked (an item list) is from's
  // tracked list with items [at, at + removed) replaced by [at, at + added),
  // the others shared with it.
  LeafIndex(const Value& island, const Value* tracked, const LeafIndex& from, size_t at, size_t removed)
      : tracked_(tracked), from_(&from), at_(at), removed_(removed) {
    paths_.reserve(from.paths_.size() + from.paths_.size() / 16);
    digests_.reserve(from.digests_.size() + from.digests_.size() / 16);
    leaves_.reserve(from.leaves_.size() + from.leaves_.size() / 16);
    std::string path;
    Walk(island, path, true);
    from_ = nullptr;
  }
  size_t Bytes() const override {
    return paths_.capacity() + digests_.capacity() + leaves_.capacity() * sizeof(Leaf) +
           items_.capacity() * sizeof(uint32_t) + sizeof(*this);
  }
  size_t size() const { return leaves_.size(); }
  std::string_view Path(size_t i) const { return std::string_view(paths_).substr(leaves_[i].off, leaves_[i].len); }
  const Value& Val(size_t i) const { return *leaves_[i].v; }
  Probe ProbeOf(size_t i) const {
    const Leaf& l = leaves_[i];
    Probe p{Path(i), l.v->IsText(), l.v->IsText() ? std::string_view(l.v->text()) : DigestView(i), 0};
    p.hash = HashOf(p.path, p.is_text, p.text);
    return p;
  }

 private:
  struct Leaf {
    size_t off, len;
    const Value* v;
    size_t doff = 0, dlen = 0;  // the digest of a leaf that is not a text
  };
  std::string_view DigestView(size_t i) const {
    return std::string_view(digests_).substr(leaves_[i].doff, leaves_[i].dlen);
  }

  void Child(const Value& v, std::string& path, std::string_view key) {
    size_t mark = path.size();
    if (!path.empty()) path.push_back('.');
    path.append(key);
    Walk(v, path, false);
    path.resize(mark);
  }

  void Element(const Value& e, bool items, std::string& path) {
    const size_t mark = path.size();
    path.push_back('[');
    // The id is written straight into the path; its key (up to the
    // colon) is not walked as a member.
    if (items && AppendItemID(e, &path)) {
      const std::string skip = path.substr(mark + 1, path.find(':', mark + 1) - (mark + 1));
      path.push_back(']');
      const Object& item = e.object();
      for (size_t i : item.InOrder()) {
        const auto& m = item.Members()[i];
        if (m.key == skip) continue;
        Child(m.value, path, m.key);
      }
    } else {
      path.resize(mark);
      path.append(kAnyElement);
      Walk(e, path, false);
    }
    path.resize(mark);
  }

  // Appends from_'s leaves of its tracked items [first, last).
  void CopyItems(size_t first, size_t last) {
    const size_t l0 = from_->items_[first], l1 = from_->items_[last];
    if (l0 == l1) return;
    const auto& src = from_->leaves_;
    const size_t p0 = src[l0].off, p1 = src[l1 - 1].off + src[l1 - 1].len;
    const ptrdiff_t shift = static_cast<ptrdiff_t>(paths_.size()) - static_cast<ptrdiff_t>(p0);
    paths_.append(from_->paths_, p0, p1 - p0);
    size_t d0 = 0, d1 = 0;
    bool digests = false;
    for (size_t i = l0; i < l1; ++i) {
      if (src[i].v->IsText()) continue;
      if (!digests) d0 = src[i].doff;
      digests = true;
      d1 = src[i].doff + src[i].dlen;
    }
    const ptrdiff_t dshift = static_cast<ptrdiff_t>(digests_.size()) - static_cast<ptrdiff_t>(d0);
    if (digests) digests_.append(from_->digests_, d0, d1 - d0);
    for (size_t i = l0; i < l1; ++i) {
      Leaf l = src[i];
      l.off = static_cast<size_t>(static_cast<ptrdiff_t>(l.off) + shift);
      if (!l.v->IsText()) l.doff = static_cast<size_t>(static_cast<ptrdiff_t>(l.doff) + dshift);
      leaves_.push_back(l);
    }
  }

  void Walk(const Value& v, std::string& path, bool top) {
    if (v.IsList()) {
      const auto& l = v.list();
      bool items = !l.empty() && std::all_of(l.begin(), l.end(), [](const Value& e) { return e.IsObject(); });
      const bool tracked = &v == tracked_;
      if (tracked) {
        tracked_items_ = items;
        items_.reserve(l.size() + 1);
      }
      // Items shared with the index this one is made from are copied.
      bool copy = false;
      size_t added = 0;
      if (tracked && items && from_ != nullptr && from_->tracked_items_ && !from_->items_.empty()) {
        const size_t old_n = from_->items_.size() - 1;
        if (at_ + removed_ <= old_n && l.size() + removed_ >= old_n) {
          added = l.size() + removed_ - old_n;
          copy = true;
        }
      }
      for (size_t i = 0; i < l.size(); ++i) {
        if (copy && (i < at_ || i >= at_ + added)) {
          // A run of shared items at once.
          const size_t end = i < at_ ? at_ : l.size();
          const size_t from_i = i < at_ ? i : i - added + removed_;
          for (size_t k = i; k < end; ++k) items_.push_back(static_cast<uint32_t>(leaves_.size() + from_->items_[from_i + k - i] - from_->items_[from_i]));
          CopyItems(from_i, from_i + (end - i));
          i = end - 1;
          continue;
        }
        if (tracked) items_.push_back(static_cast<uint32_t>(leaves_.size()));
        Element(l[i], items, path);
      }
      if (tracked) items_.push_back(static_cast<uint32_t>(leaves_.size()));
      return;
    }
    if (v.IsObject()) {
      const Object& o = v.object();
      for (size_t i : o.InOrder()) {
        const auto& m = o.Members()[i];
        if (top && (m.key == kCodecsKey || m.key == kFormKey)) continue;
        Child(m.value, path, m.key);
      }
      return;
    }
    if (!Meaningful(v)) return;
    Leaf l{paths_.size(), path.size(), &v};
    paths_.append(path);
    if (!v.IsText()) {
      l.doff = digests_.size();
      WriteValue(&digests_, v);
      l.dlen = digests_.size() - l.doff;
    }
    leaves_.push_back(l);
  }

  std::string paths_, digests_;
  std::vector<Leaf> leaves_;
  const Value* tracked_ = nullptr;
  bool tracked_items_ = false;
  std::vector<uint32_t> items_;  // where each tracked item's leaves begin, and the end of the last
  // While made from another index: that index and the change.
  const LeafIndex* from_ = nullptr;
  size_t at_ = 0, removed_ = 0;
};

// The probe of a remembered value; nullopt when its text digest does not
// read back to exactly one text (the caller then compares digests).
std::optional<Probe> ProbeOfTyped(const TypedValue& t, std::string& text) {
  Probe p{t.Path, IsTextDigest(t.Digest), t.Digest, 0};
  if (p.is_text) {
    auto v = json::Read(t.Digest);
    if (!v || !v->IsString()) return std::nullopt;
    text = std::string(v->string());
    std::string again;
    WriteString(&again, text);
    if (again != t.Digest) return std::nullopt;
    p.text = text;
  }
  p.hash = HashOf(p.path, p.is_text, p.text);
  return p;
}

// Whether leaf i of a and leaf j of b have equal keys (ProbeOf equal),
// compared without hashing.
bool SameLeaf(const LeafIndex& a, size_t i, const LeafIndex& b, size_t j) {
  const Value& x = a.Val(i);
  const Value& y = b.Val(j);
  if (a.Path(i) != b.Path(j)) return false;
  if (&x == &y) return true;  // a leaf of an item both islands share
  if (x.IsText() != y.IsText()) return false;
  if (x.IsText()) return x.text() == y.text();
  return a.ProbeOf(i).text == b.ProbeOf(j).text;
}

// UpdateTyped over leaf indexes (see UpdateTyped below for the steps);
// nullopt when a remembered digest cannot be probed.
//
// Counted per key P (path and digest): the remembered values take the first
// cA(P) leaves of a with key P, the untaken ones cancel against the cB(P)
// leaves of b, and what stays new is the last max(0, cA - T - cB) leaves of
// P in a (T: how many were taken). The leaves that a and b share in front
// and at the end are equal pair by pair, so cA - cB is counted over the
// middle alone, and only keys that are remembered or grew in the middle are
// looked for in the whole of a. A save that changes a few values therefore
// hashes a few leaves instead of every leaf of both islands.
std::optional<std::vector<TypedValue>> UpdateTypedIndexed(const Value& before, const Value& after,
                                                          const std::vector<TypedValue>& typed, int64_t now_ms,
                                                          const TypedLeaves* before_leaves,
                                                          const TypedLeaves* after_leaves) {
  std::optional<LeafIndex> own_a, own_b;
  if (after_leaves == nullptr) after_leaves = &own_a.emplace(after, nullptr);
  const LeafIndex& a = static_cast<const LeafIndex&>(*after_leaves);
  const LeafIndex* b = nullptr;
  if (!IsAbsent(before)) {
    if (before_leaves == nullptr) before_leaves = &own_b.emplace(before, nullptr);
    b = static_cast<const LeafIndex*>(before_leaves);
  }
  const size_t na = a.size(), nb = b ? b->size() : 0;
  std::vector<std::string> texts(typed.size());
  std::vector<Probe> typed_probes;
  typed_probes.reserve(typed.size());
  for (size_t k = 0; k < typed.size(); ++k) {
    auto probe = ProbeOfTyped(typed[k], texts[k]);
    if (!probe) return std::nullopt;
    typed_probes.push_back(*probe);
  }

  size_t front = 0, back = 0;
  while (front < na && front < nb && SameLeaf(a, front, *b, front)) ++front;
  while (back < na - front && back < nb - front && SameLeaf(a, na - 1 - back, *b, nb - 1 - back)) ++back;

  // Per key: cA - cB (from the middles), how many remembered values carry
  // it, and where it stands in a.
  struct Count {
    int64_t grew = 0;
    int64_t remembered = 0;
    std::vector<uint32_t> at;
  };
  std::unordered_map<Probe, Count, ProbeHash> keys;
  for (size_t i = front; i < na - back; ++i) ++keys[a.ProbeOf(i)].grew;
  for (size_t j = front; b && j < nb - back; ++j) {
    auto it = keys.find(b->ProbeOf(j));
    if (it != keys.end()) --it->second.grew;  // a key only b holds never grows
  }
  std::erase_if(keys, [](const auto& e) { return e.second.grew <= 0; });
  for (const Probe& p : typed_probes) ++keys[p].remembered;
  if (!keys.empty()) {
    // Every place in a of the keys looked for; paths first, which are short.
    std::unordered_set<std::string_view> paths;
    for (const auto& [p, c] : keys) paths.insert(p.path);
    for (uint32_t i = 0; i < na; ++i) {
      if (!paths.contains(a.Path(i))) continue;
      auto it = keys.find(a.ProbeOf(i));
      if (it != keys.end()) it->second.at.push_back(i);
    }
  }

  std::vector<TypedValue> out;
  std::unordered_map<Probe, int64_t, ProbeHash> took;
  for (size_t k = 0; k < typed.size(); ++k) {
    const Count& c = keys.find(typed_probes[k])->second;
    int64_t& n = took[typed_probes[k]];
    if (n < static_cast<int64_t>(c.at.size())) {
      ++n;
      out.push_back(typed[k]);
    }
  }
  std::vector<uint32_t> fresh;
  for (const auto& [p, c] : keys) {
    auto t = took.find(p);
    int64_t stays = c.grew - (t == took.end() ? 0 : t->second);
    for (int64_t k = 0; k < stays && k < static_cast<int64_t>(c.at.size()); ++k) fresh.push_back(c.at[c.at.size() - 1 - k]);
  }
  std::sort(fresh.begin(), fresh.end());

  // The first leaf of b at each path without "[*]", for the digests before.
  std::unordered_map<std::string_view, uint32_t> before_first;
  bool indexed = false;
  constexpr size_t kScans = 8;  // fewer new leaves than this look b through
  auto first_before = [&](std::string_view path) -> std::optional<uint32_t> {
    if (!b || path.find(kAnyElement) != std::string_view::npos) return std::nullopt;
    if (fresh.size() < kScans) {
      for (uint32_t j = 0; j < nb; ++j) {
        if (b->Path(j) == path) return j;
      }
      return std::nullopt;
    }
    if (!indexed) {
      indexed = true;
      for (uint32_t j = 0; j < nb; ++j) {
        if (b->Path(j).find(kAnyElement) == std::string_view::npos) before_first.try_emplace(b->Path(j), j);
      }
    }
    auto p = before_first.find(path);
    if (p == before_first.end()) return std::nullopt;
    return p->second;
  };
  for (uint32_t i : fresh) {
    TypedValue t;
    t.Path = std::string(a.Path(i));
    t.Digest = StableDigest(a.Val(i));
    t.Preview = PreviewOf(a.Val(i));
    t.At = now_ms;
    if (auto j = first_before(a.Path(i))) {
      std::string prev = StableDigest(b->Val(*j));
      if (prev != t.Digest) t.Prev = std::move(prev);
    }
    out.push_back(std::move(t));
  }
  return CapTyped(std::move(out));
}

}  // namespace

std::shared_ptr<const TypedLeaves> IndexTypedLeaves(const Value& island, const Value* tracked) {
  return std::make_shared<const LeafIndex>(island, tracked);
}

std::shared_ptr<const TypedLeaves> IndexTypedLeavesChanged(const Value& island, const Value& list,
                                                           const TypedLeaves& from, size_t at, size_t removed) {
  return std::make_shared<const LeafIndex>(island, &list, static_cast<const LeafIndex&>(from), at, removed);
}

std::vector<TypedValue> UpdateTyped(const Value& before, const Value& after, const std::vector<TypedValue>& typed,
                                    int64_t now_ms, const TypedLeaves* before_leaves, const TypedLeaves* after_leaves) {
  if (HasDeclaredCodecs(before) || HasDeclaredCodecs(after)) return typed;
  if (auto fast = UpdateTypedIndexed(before, after, typed, now_ms, before_leaves, after_leaves)) return std::move(*fast);
  // Previews only for the leaves that are kept.
  std::vector<TypedValue> leaves;
  std::vector<const Value*> values;
  Collect(after, "", true, Leaves{&leaves, &values});
  std::vector<bool> taken(leaves.size(), false);
  PositionQueues q;
  for (size_t i = 0; i < leaves.size(); ++i) q.Push(PathDigest(leaves[i]), i);
  std::vector<TypedValue> out;
  for (const TypedValue& t : typed) {
    size_t i;
    if (q.Take(PathDigest(t), &i)) {
      taken[i] = true;
      out.push_back(t);
    }
  }
  std::unordered_map<std::string, std::string> before_digest;
  std::unordered_map<std::string, int64_t> before_count;
  if (!IsAbsent(before)) {
    for (const TypedValue& b : BareLeaves(before)) {
      if (b.Path.find(kAnyElement) == std::string::npos) before_digest.emplace(b.Path, b.Digest);
      ++before_count[PathDigest(b)];
    }
  }
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (taken[i]) continue;
    auto c = before_count.find(PathDigest(leaves[i]));
    if (c != before_count.end() && c->second > 0) {
      --c->second;
      continue;
    }
    TypedValue t = std::move(leaves[i]);
    t.Preview = PreviewOf(*values[i]);
    t.At = now_ms;
    auto p = before_digest.find(t.Path);
    if (p != before_digest.end() && p->second != t.Digest) t.Prev = p->second;
    out.push_back(std::move(t));
  }
  return CapTyped(std::move(out));
}

OutsideVerdict JudgeOutside(const Value& before, const Value& after, const Destruction* d,
                            const std::vector<TypedValue>& typed, int64_t now_ms) {
  OutsideVerdict v;
  if (IsAbsent(after)) {
    if (DataValueCount(before) > 0) {
      v.Fire = true;
      v.Reason = kReasonUnreadable;
    }
    return v;
  }
  if (!d || (!d->AnyDestruction && d->ModifiedAtoms == 0)) return v;
  std::vector<bool> present = TypedPresent(typed, after);
  std::vector<const TypedValue*> gone;
  int64_t newest = 0;
  size_t kept = 0;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (!present[i]) {
      gone.push_back(&typed[i]);
      continue;
    }
    ++kept;
    const TypedValue& t = typed[i];
    if (t.Path.find(kAnyElement) == std::string::npos && IsTextDigest(t.Digest)) newest = std::max(newest, t.At);
  }
  std::unordered_map<std::string, std::string> after_digest;
  for (const TypedValue& l : BareLeaves(after)) after_digest[l.Path] = l.Digest;
  for (const TypedValue* t : gone) {
    bool take;
    auto it = after_digest.find(t->Path);
    if (t->Path.find(kAnyElement) == std::string::npos && it != after_digest.end()) {
      take = it->second == t->Prev;
    } else {
      take = t->At >= newest;
    }
    if (take) v.Gone.push_back(*t);
  }
  bool recent = std::any_of(v.Gone.begin(), v.Gone.end(), [&](const TypedValue& t) { return now_ms - t.At <= kRecentMillis; });
  if (recent) {
    v.Fire = true;
    v.Reason = kReasonRecent;
  } else if (typed.size() >= kMinAllTyped && kept == 0 && v.Gone.size() == typed.size() &&
             (d->AnyDestruction || d->ModifiedAtoms >= 1)) {
    v.Fire = true;
    v.Reason = kReasonAllTyped;
  } else if (d->AnyDestruction && NearTotalWipe(before, after)) {
    v.Fire = true;
    v.Reason = kReasonEmptied;
  }
  return v;
}

PutBackResult PutBack(const Value& target, const std::vector<TypedValue>& typed, const Value& source) {
  PutBackResult r{target, 0};
  for (const TypedValue& t : typed) {
    if (PutBackOne(r.island, t, source)) ++r.count;
  }
  return r;
}

std::vector<TypedValue> UnionTyped(const std::vector<TypedValue>& x, const std::vector<TypedValue>& y) {
  std::vector<TypedValue> out = x;
  std::unordered_set<std::string> seen;
  for (const TypedValue& t : x) seen.insert(PathDigest(t));
  for (const TypedValue& t : y) {
    if (seen.insert(PathDigest(t)).second) out.push_back(t);
  }
  return out;
}

}  // namespace fernwick::dataguard
