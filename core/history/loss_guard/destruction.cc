#include "core/history/loss_guard/destruction.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/script_text.h"
#include "core/history/loss_guard/value_keys.h"
#include "core/data/sheets/digest.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {

using dataapi::Object;
using dataapi::Value;

namespace {

// A text of at least this trimmed length can be hugely wiped.
constexpr size_t kHugeTextLength = 1024;
// A huge wipe keeps less than this share of the length ...
constexpr double kHugeKeptShare = 0.2;
// ... and is less similar than this.
constexpr double kHugeSimilarity = 0.4;
// Similarity pairs below this are not matched in the first pass.
constexpr double kMinItemSimilarity = 0.45;
// An item that lost this share of its mass is wiped.
constexpr double kItemWipeShare = 0.8;

const dataapi::List& EmptyList() {
  static const dataapi::List empty;
  return empty;
}

std::string JsToString(const Value& v) {
  if (IsAbsent(v)) return "null";
  if (v.IsText()) return v.text();
  if (v.IsList()) {
    std::string out;
    bool first = true;
    for (const Value& e : v.list()) {
      if (!first) out.push_back(',');
      first = false;
      if (!IsAbsent(e)) out += JsToString(e);
    }
    return out;
  }
  return "[object Object]";
}

std::string ScalarKey(const Value& v) {
  if (v.IsText()) return "s:" + std::string(JsTrim(v.text()));
  return "object:" + JsToString(v);
}

bool SameScalar(const Value& b, const Value& a) {
  if (b.IsText() && a.IsText()) return JsTrim(b.text()) == JsTrim(a.text());
  return IsAbsent(b) && IsAbsent(a);
}

int64_t DestroyedMassWithin(const Value& x, const Value& y) {
  if (!Meaningful(x)) return 0;
  switch (x.kind()) {
    case Value::Kind::kText:
      return Meaningful(y) ? 0 : Mass(x);
    case Value::Kind::kList: {
      int64_t n = 0;
      const auto& xs = x.list();
      for (size_t i = 0; i < xs.size(); ++i) {
        const Value& yi = y.IsList() && i < y.list().size() ? y.list()[i] : dataapi::MissingValue();
        n += DestroyedMassWithin(xs[i], yi);
      }
      return n;
    }
    case Value::Kind::kObject: {
      int64_t n = 0;
      for (const auto& m : x.object().Members()) {
        const Value* yv = y.IsObject() ? y.object().Get(m.key) : nullptr;
        n += DestroyedMassWithin(m.value, yv ? *yv : dataapi::MissingValue());
      }
      return n;
    }
    default:
      return 0;
  }
}

struct ItemPair {
  size_t base;
  size_t inc;
};

// The ItemIDs of a list's items, written one after another into one text.
class ItemIDs {
 public:
  explicit ItemIDs(const dataapi::List& items) {
    at_.reserve(items.size() + 1);
    for (const Value& e : items) {
      const size_t start = text_.size();
      const bool has = AppendItemID(e, &text_);
      at_.push_back(Mark(start, has));
    }
    at_.push_back(Mark(text_.size(), false));
  }
  bool Has(size_t i) const { return at_[i].has; }
  std::string_view Of(size_t i) const {
    return std::string_view(text_).substr(at_[i].off, at_[i + 1].off - at_[i].off);
  }

 private:
  struct Mark {
    size_t off;
    bool has;
    Mark(size_t o, bool h) : off(o), has(h) {}
  };
  std::string text_;
  std::vector<Mark> at_;
};

// Where each id stands in a list: the last item that carries it.
class IDTable {
 public:
  explicit IDTable(const ItemIDs& ids, size_t n) : ids_(ids) {
    size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    slots_.assign(cap, 0);
    for (size_t j = 0; j < n; ++j) {
      if (!ids.Has(j)) continue;
      size_t s = Slot(ids.Of(j));
      slots_[s] = j + 1;  // the later of two equal ids wins
    }
  }
  // The position of id; false when no item carries it.
  bool Find(std::string_view id, size_t* at) const {
    size_t s = Slot(id);
    if (slots_[s] == 0) return false;
    *at = slots_[s] - 1;
    return true;
  }

 private:
  // The slot that holds id, or the empty one where it would go.
  size_t Slot(std::string_view id) const {
    const size_t mask = slots_.size() - 1;
    size_t s = std::hash<std::string_view>{}(id) & mask;
    while (slots_[s] != 0 && ids_.Of(slots_[s] - 1) != id) s = (s + 1) & mask;
    return s;
  }
  const ItemIDs& ids_;
  std::vector<size_t> slots_;  // position + 1; 0 for an empty slot
};

struct ScoredPair {
  double sim;
  size_t base;
  size_t inc;
};

class Walker {
 public:
  // path is where the walk starts (one data key).
  Walker(Destruction* d, Path path) : d_(d), path_(std::move(path)) {}

  // Notes a finding at the current path, or at the current path and then
  // one more step (the position index) when given.
  void Record() {
    if (d_->Paths.size() < kMaxPaths) d_->Paths.push_back(PathStr(path_));
  }
  void RecordAt(int64_t index) {
    if (d_->Paths.size() >= kMaxPaths) return;
    path_.push_back(PathSeg{{}, index, true});
    Record();
    path_.pop_back();
  }

  // Compares b with a at the current path.
  void Walk(const Value& b, const Value& a) {
    if (!Meaningful(b)) return;
    if (b.IsText()) {
      WalkText(b, a);
    } else if (b.IsList()) {
      const dataapi::List& al = a.IsList() ? a.list() : EmptyList();
      bool items = std::all_of(b.list().begin(), b.list().end(), [](const Value& e) { return e.IsObject(); });
      if (items) {
        WalkItemList(b.list(), al);
      } else {
        WalkScalarArray(b.list(), al);
      }
    } else if (b.IsObject()) {
      const Object& o = b.object();
      for (size_t i : o.InOrder()) {
        const auto& m = o.Members()[i];
        const Value* av = a.IsObject() ? a.object().Get(m.key) : nullptr;
        Step(m.key, [&] { Walk(m.value, av ? *av : dataapi::MissingValue()); });
      }
    }
  }

  // The fields of one data key whose island declares codec fields.
  void WalkData(const Value& b, const Value& a, const Object* db, const Object* da) {
    for (const std::string& f : ObjectKeyList(b)) {
      const Value& bf = ObjectLookup(b, f);
      const Value& af = ObjectLookup(a, f);
      std::string_view cb = Declared(db, f), ca = Declared(da, f);
      Step(f, [&] {
        if (!cb.empty()) {
          WalkCodecValue(bf, af, cb == kSheetCodec && ca == kSheetCodec);
        } else if (!ca.empty()) {
          Walk(bf, dataapi::MissingValue());
        } else {
          Walk(bf, af);
        }
      });
    }
  }

 private:
  template <typename F>
  void Step(const std::string& key, F&& f) {
    path_.push_back(PathSeg{key, 0, false});
    f();
    path_.pop_back();
  }
  template <typename F>
  void StepIndex(int64_t index, F&& f) {
    path_.push_back(PathSeg{{}, index, true});
    f();
    path_.pop_back();
  }

  // Walk(x, x) for a value compared with an equal one: every text counts
  // and nothing else happens, except inside lists, which walk as usual.
  void WalkSame(const Value& x) {
    if (x.IsText()) {
      // Meaningful and Mass with one trim.
      std::string_view t = JsTrim(x.text());
      if (t.empty()) return;
      d_->LeafCount += 1;
      d_->TotalMass += static_cast<int64_t>(UTF16Len(t));
      return;
    }
    if (!Meaningful(x)) return;
    if (x.IsObject()) {
      const Object& o = x.object();
      for (size_t i : o.InOrder()) {
        const auto& m = o.Members()[i];
        // A text records nothing, so it needs no path.
        if (m.value.IsText()) {
          WalkSame(m.value);
        } else {
          Step(m.key, [&] { WalkSame(m.value); });
        }
      }
    } else {
      Walk(x, x);
    }
  }

  void WalkText(const Value& b, const Value& a) {
    int64_t mass = Mass(b);
    d_->LeafCount += 1;
    d_->TotalMass += mass;
    if (!Meaningful(a)) {
      d_->DestroyedLeaves += 1;
      d_->DestroyedMass += mass;
      Record();
      return;
    }
    if (a.IsText()) {
      std::string_view tb = JsTrim(b.text()), ta = JsTrim(a.text());
      size_t lb = UTF16Len(tb);
      if (lb >= kHugeTextLength && kHugeKeptShare * static_cast<double>(lb) > static_cast<double>(UTF16Len(ta)) &&
          DiceCoefficient(tb, ta) < kHugeSimilarity) {
        d_->HugeWipes += 1;
        int64_t lost = mass - Mass(a);
        if (lost > 0) d_->DestroyedMass += lost;
        Record();
        return;
      }
    }
    if (IsPlaceholder(a) && !IsPlaceholder(b)) {
      d_->PlaceholderResets += 1;
      Record();
      return;
    }
    if (!SameScalar(b, a)) d_->ModifiedAtoms += 1;
  }

  void WalkScalarArray(const dataapi::List& b, const dataapi::List& a) {
    std::unordered_map<std::string, int64_t> counts;
    for (const Value& e : a) {
      if (Meaningful(e)) ++counts[ScalarKey(e)];
    }
    for (size_t i = 0; i < b.size(); ++i) {
      if (!Meaningful(b[i])) continue;
      int64_t mass = Mass(b[i]);
      d_->LeafCount += 1;
      d_->TotalMass += mass;
      auto it = counts.find(ScalarKey(b[i]));
      if (it != counts.end() && it->second > 0) {
        --it->second;
        continue;
      }
      d_->DestroyedLeaves += 1;
      d_->DestroyedMass += mass;
      RecordAt(static_cast<int64_t>(i));
    }
  }

  void WalkItemList(const dataapi::List& b, const dataapi::List& a) {
    std::vector<bool> bm(b.size(), false), am(a.size(), false);
    std::vector<ItemPair> pairs;
    auto match = [&](size_t i, size_t j) {
      bm[i] = true;
      am[j] = true;
      pairs.push_back(ItemPair{i, j});
    };
    const ItemIDs bid(b), aid(a);

    // 1. By id; the later of two equal ids after the write wins.
    const IDTable by_id(aid, a.size());
    for (size_t i = 0; i < b.size(); ++i) {
      size_t j;
      if (bid.Has(i) && by_id.Find(bid.Of(i), &j) && !am[j]) match(i, j);
    }

    // 2. By equal content, first come first served.
    std::unordered_map<std::string, std::vector<size_t>> by_digest;
    std::unordered_map<std::string, size_t> heads;
    for (size_t j = 0; j < a.size(); ++j) {
      if (!am[j]) by_digest[StableDigest(a[j])].push_back(j);
    }
    if (!by_digest.empty()) {
      for (size_t i = 0; i < b.size(); ++i) {
        if (bm[i]) continue;
        std::string dg = StableDigest(b[i]);
        auto it = by_digest.find(dg);
        if (it == by_digest.end()) continue;
        size_t& h = heads[dg];
        if (h < it->second.size()) match(i, it->second[h++]);
      }
    }

    // 3./4. Similarity, or position when there are too many pairs.
    std::vector<size_t> u, v;
    for (size_t i = 0; i < b.size(); ++i) {
      if (!bm[i]) u.push_back(i);
    }
    for (size_t j = 0; j < a.size(); ++j) {
      if (!am[j]) v.push_back(j);
    }
    if (!u.empty() && !v.empty()) {
      if (static_cast<int64_t>(u.size()) * static_cast<int64_t>(v.size()) <= kMaxSimilarityPairs) {
        std::vector<ScoredPair> scored;
        std::vector<std::vector<double>> sims(u.size(), std::vector<double>(v.size()));
        for (size_t x = 0; x < u.size(); ++x) {
          for (size_t y = 0; y < v.size(); ++y) {
            double s = ItemSimilarity(b[u[x]], a[v[y]]);
            sims[x][y] = s;
            if (s >= kMinItemSimilarity) scored.push_back(ScoredPair{s, u[x], v[y]});
          }
        }
        MatchGreedy(&scored, match, bm, am);
        scored.clear();
        for (size_t x = 0; x < u.size(); ++x) {
          if (bm[u[x]] || bid.Has(u[x])) continue;
          for (size_t y = 0; y < v.size(); ++y) {
            if (am[v[y]] || aid.Has(v[y])) continue;
            scored.push_back(ScoredPair{sims[x][y], u[x], v[y]});
          }
        }
        MatchGreedy(&scored, match, bm, am);
      } else {
        d_->FuzzyFallback = true;
        for (size_t k = 0; k < std::min(u.size(), v.size()); ++k) match(u[k], v[k]);
      }
    }

    for (const ItemPair& pr : pairs) {
      StepIndex(static_cast<int64_t>(pr.base), [&] { ClassifyMatchedItem(b[pr.base], a[pr.inc]); });
    }
    for (bool m : bm) {
      if (!m) d_->RemovedItems += 1;
    }
  }

  template <typename Match>
  static void MatchGreedy(std::vector<ScoredPair>* scored, Match& match, const std::vector<bool>& bm,
                          const std::vector<bool>& am) {
    std::stable_sort(scored->begin(), scored->end(), [](const ScoredPair& x, const ScoredPair& y) { return x.sim > y.sim; });
    for (const ScoredPair& s : *scored) {
      if (!bm[s.base] && !am[s.inc]) match(s.base, s.inc);
    }
  }

  void ClassifyMatchedItem(const Value& x, const Value& y) {
    // An unchanged item loses no mass, so it is only walked.
    if (x == y) {
      WalkSame(x);
      return;
    }
    int64_t m = Mass(x);
    if (m > 0 && static_cast<double>(DestroyedMassWithin(x, y)) / static_cast<double>(m) >= kItemWipeShare) {
      d_->ItemWipes += 1;
      Record();
      return;
    }
    Walk(x, y);
  }

  void WalkCodecValue(const Value& b, const Value& a, bool compare) {
    for (const CodecRowChange& c : CodecRowChanges(b, a, compare)) {
      int64_t n = DigestInt(*c.before, 1), l = DigestInt(*c.before, 2);
      d_->LeafCount += n;
      d_->CodecLeaves += n;
      d_->TotalMass += l;
      if (c.change == gridcodec::kModification) {
        d_->ModifiedAtoms += 1;
      } else if (c.change == gridcodec::kDestruction) {
        int64_t cells = n, mass = l;
        if (c.now) {
          cells = std::max<int64_t>(n - DigestInt(*c.now, 1), 1);
          mass = std::max<int64_t>(l - DigestInt(*c.now, 2), 0);
        }
        d_->DestroyedLeaves += cells;
        d_->CodecDestroyedLeaves += cells;
        d_->DestroyedMass += mass;
        if (d_->Paths.size() < kMaxPaths) {
          Path rp = path_;
          std::string tab_id = EntryID(ObjectLookup(*c.tab, "id"));
          rp.push_back(tab_id.empty() ? PathSeg{{}, c.tab_index, true} : PathSeg{tab_id, 0, false});
          std::string row_id = EntryID(c.before->list().empty() ? dataapi::MissingValue() : c.before->list()[0]);
          rp.push_back(row_id.empty() ? PathSeg{{}, c.row_index, true} : PathSeg{row_id, 0, false});
          d_->Paths.push_back(PathStr(rp));
        }
      }
    }
  }

  Destruction* d_;
  Path path_;
};

}  // namespace

std::string PlainNumberText(const dataapi::Number& n) {
  std::string s = json::ScriptNumberText(n.value);
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // Expand d.ddde±x into plain decimal digits.
  bool neg = s[0] == '-';
  std::string mant = s.substr(neg ? 1 : 0, e - (neg ? 1 : 0));
  int exp = std::stoi(s.substr(e + 1));
  std::string digits;
  int point = 0;  // digits before the decimal point
  size_t dot = mant.find('.');
  if (dot == std::string::npos) {
    digits = mant;
    point = static_cast<int>(mant.size());
  } else {
    digits = mant.substr(0, dot) + mant.substr(dot + 1);
    point = static_cast<int>(dot);
  }
  point += exp;
  std::string out = neg ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

bool AppendItemID(const Value& v, std::string* out) {
  if (!v.IsObject()) return false;
  for (std::string_view key : kItemIDKeys) {
    const Value* x = v.object().Get(key);
    if (!x) continue;
    if (x->IsNumber()) {
      out->append(key);
      out->push_back(':');
      out->append(PlainNumberText(x->number()));
      return true;
    }
    if (x->IsText() && !JsTrim(x->text()).empty()) {
      out->append(key);
      out->push_back(':');
      out->append(x->text());
      return true;
    }
  }
  return false;
}

std::optional<std::string> ItemID(const Value& v) {
  std::string id;
  if (!AppendItemID(v, &id)) return std::nullopt;
  return id;
}

std::string PathStr(const Path& p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_index) {
      out += "[" + std::to_string(p[i].index) + "]";
    } else {
      if (i > 0) out.push_back('.');
      out += p[i].key;
    }
  }
  return out;
}

Destruction ClassifyDestruction(const Value& before, const Value& after) {
  Destruction d;
  for (const std::string& k : ObjectKeyList(before)) {
    if (k == kCodecsKey || k == kFormKey) continue;
    const Value& b = ObjectLookup(before, k);
    const Value& a = ObjectLookup(after, k);
    const Object* db = CodecDeclarations(before, k);
    const Object* da = CodecDeclarations(after, k);
    Walker w(&d, Path{PathSeg{k, 0, false}});
    if ((db || da) && b.IsObject()) {
      w.WalkData(b, a, db, da);
    } else {
      w.Walk(b, a);
    }
  }
  if (d.LeafCount > 0) {
    d.LeafFrac = static_cast<double>(d.DestroyedLeaves) / static_cast<double>(d.LeafCount);
    d.ResetFrac = static_cast<double>(d.PlaceholderResets) / static_cast<double>(d.LeafCount);
  }
  if (d.TotalMass > 0) d.MassFrac = static_cast<double>(d.DestroyedMass) / static_cast<double>(d.TotalMass);
  d.MeaningfulCount = d.LeafCount;
  d.AnyDestruction = d.DestroyedLeaves + d.RemovedItems + d.ItemWipes + d.HugeWipes > 0;
  return d;
}

}  // namespace fernwick::dataguard
