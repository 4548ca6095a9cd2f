// List write-back: one row per data item, rows matched to items by value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/selector_scan.h"
#include "core/data/rules/texts.h"
#include "core/data/rules/writer.h"

namespace fernwick::dataapi {

namespace {

constexpr int64_t kUnreachable = int64_t{1} << 62;
constexpr std::string_view kRemoveRulesTagText = "removing this would delete the data rules tag";
constexpr std::string_view kCmsTemplate = "cms-template";

std::vector<std::string> ShapeFields(const Value* rule) {
  std::vector<std::string> out;
  if (rule == nullptr) return out;
  if (rule->IsObject()) return rule->object().Keys();
  if (rule->IsList()) {
    for (size_t i = 0; i < rule->list().size(); ++i) out.push_back(std::to_string(i));
  }
  return out;
}

bool FieldIndex(std::string_view f, size_t* i) {
  if (!IsArrayIndex(f)) return false;
  *i = std::strtoull(std::string(f).c_str(), nullptr, 10);
  return true;
}

// The characters of a UTF-8 text (a page script counts UTF-16 units; texts
// outside the basic plane are rare in list keys and counted as one here).
std::vector<std::string> Chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    len = std::min(len, s.size() - i);
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

bool JsStrictEqual(const Value& a, const Value& b) {
  bool an = a.IsNull() || a.IsMissing(), bn = b.IsNull() || b.IsMissing();
  if (an || bn) return an && bn;
  if (a.IsNumber() && b.IsNumber()) return a.number().value == b.number().value;
  if (a.IsBool() && b.IsBool()) return a.flag() == b.flag();
  if (a.IsText() && b.IsText()) return a.text() == b.text();
  return false;
}

bool Structured(const Value* rule) { return rule != nullptr && (rule->IsObject() || rule->IsList()); }

// The key of a value under an item rule that is not structured.
std::string TextKey(const Value& v) {
  if (v.IsNull() || v.IsMissing()) return " null";
  return JsString(v);
}

bool Ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends a code that is equal for two fields exactly when their encoded
// forms are (absent: " undef"; anything else: its compact JSON, "null" when
// it has none): a field of plain ASCII text is its own bytes (its JSON
// differs only by quotes and escapes, and no other text has the same JSON),
// anything else its JSON. The kind letters keep the forms apart.
void AppendFieldCode(std::string* out, const Value* v) {
  if (v == nullptr || v->IsMissing()) {
    out->push_back('u');
  } else if (v->IsText() && Ascii(v->text())) {
    out->push_back('a');
    out->append(v->text());
  } else {
    const size_t at = out->size();
    out->push_back('j');
    if (!MarshalTo(out, *v).has_value()) {
      out->resize(at);
      out->append("jnull");  // as EncodedField writes a value it cannot encode
    }
  }
}

// The field f of v without copying it; a text's character is copied into
// scratch.
const Value* FieldOf(const Value& v, const std::string& f, Value* scratch) {
  size_t i = 0;
  switch (v.kind()) {
    case Value::Kind::kObject: return v.object().Get(f);
    case Value::Kind::kText: {
      if (!FieldIndex(f, &i)) return nullptr;
      auto chars = Chars(v.text());
      if (i >= chars.size()) return nullptr;
      *scratch = Value(chars[i]);
      return scratch;
    }
    case Value::Kind::kList:
      if (FieldIndex(f, &i) && i < v.list().size()) return &v.list()[i];
      return nullptr;
    default: return nullptr;
  }
}

// The keys of many values under one structured item rule, in one buffer:
// the key of value i is the codes of its fields one after another, each
// behind its length and with its end recorded, so that two keys are equal
// exactly when the JSON lists of their fields' encoded forms are, and fields
// compare without building anything.
class FieldKeys {
 public:
  explicit FieldKeys(const std::vector<std::string>& fields) : fields_(fields) {}

  void Add(const Value& v) {
    Value scratch;
    if (ends_.empty()) ends_.push_back(0);
    for (const std::string& f : fields_) {
      const size_t at = buf_.size();
      buf_.append(sizeof(size_t), '\0');
      AppendFieldCode(&buf_, FieldOf(v, f, &scratch));
      const size_t len = buf_.size() - at - sizeof(size_t);
      std::memcpy(buf_.data() + at, &len, sizeof len);
      ends_.push_back(buf_.size());
    }
  }
  std::string_view Key(size_t i) const {
    size_t per = fields_.size();
    return std::string_view(buf_).substr(ends_[i * per], ends_[(i + 1) * per] - ends_[i * per]);
  }
  std::string_view Field(size_t i, size_t f) const {
    size_t at = i * fields_.size() + f;
    return std::string_view(buf_).substr(ends_[at], ends_[at + 1] - ends_[at]);
  }

 private:
  const std::vector<std::string>& fields_;
  std::string buf_;
  std::vector<size_t> ends_;
};

// Pairs members of x with members of y (|y| >= |x|) in order at least cost.
template <typename Cost>
std::vector<std::pair<size_t, size_t>> Align(const std::vector<size_t>& x, const std::vector<size_t>& y, Cost cost) {
  size_t p = x.size(), q = y.size();
  std::vector<int64_t> best((p + 1) * (q + 1), kUnreachable);
  std::vector<char> taken((p + 1) * (q + 1), 0);
  auto at = [q](size_t j, size_t k) { return j * (q + 1) + k; };
  for (size_t k = 0; k <= q; ++k) best[at(p, k)] = 0;
  for (size_t j = p; j-- > 0;) {
    for (size_t k = q; k-- > 0;) {
      int64_t next = best[at(j + 1, k + 1)];
      int64_t pair = next >= kUnreachable ? kUnreachable : cost(x[j], y[k]) + next;
      int64_t skip = best[at(j, k + 1)];
      if (skip < pair) {
        best[at(j, k)] = skip;
      } else {
        best[at(j, k)] = pair;
        taken[at(j, k)] = 1;
      }
    }
  }
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t j = 0, k = 0; j < p && k < q; ++k) {
    if (taken[at(j, k)]) out.emplace_back(x[j++], y[k]);
  }
  return out;
}

// Pairs items with rows by their text. Above kMaxRowMatchPairs pairs of
// unmatched items and rows the alignment's tables would grow with the square
// of the list, so the unmatched ones are paired by position instead and
// *by_position is set.
// *by_key is set when every item found its row by its key.
std::vector<long> MatchRows(const List& items, const std::vector<Value>& rows, const Value* rule, bool* by_position,
                            bool* by_key) {
  size_t n = items.size(), m = rows.size();
  std::vector<long> match(n, -1);
  *by_key = n == 0;
  if (n == 0 || m == 0) return match;
  const std::vector<std::string> fields = ShapeFields(rule);
  const bool structured = Structured(rule);
  // Keys: one buffer for every item and one for every row under a
  // structured rule; a text per value otherwise.
  FieldKeys item_fields(fields), row_fields(fields);
  std::vector<std::string> item_texts, row_texts;
  if (structured) {
    for (const Value& v : items) item_fields.Add(v);
    for (const Value& v : rows) row_fields.Add(v);
  } else {
    item_texts.reserve(n);
    row_texts.reserve(m);
    for (const Value& v : items) item_texts.push_back(TextKey(v));
    for (const Value& v : rows) row_texts.push_back(TextKey(v));
  }
  auto item_key = [&](size_t i) -> std::string_view { return structured ? item_fields.Key(i) : item_texts[i]; };
  auto row_key = [&](size_t j) -> std::string_view { return structured ? row_fields.Key(j) : row_texts[j]; };
  TextMap<long> row_of;  // -2: ambiguous
  row_of.reserve(m);
  for (size_t j = 0; j < m; ++j) {
    auto [it, fresh] = row_of.emplace(row_key(j), static_cast<long>(j));
    if (!fresh) it->second = -2;
  }
  TextMap<int> item_count;
  item_count.reserve(n);
  for (size_t i = 0; i < n; ++i) ++item_count[item_key(i)];
  std::vector<bool> row_used(m, false);
  for (size_t i = 0; i < n; ++i) {
    if (item_count[item_key(i)] != 1) continue;
    auto it = row_of.find(item_key(i));
    if (it == row_of.end() || it->second < 0) continue;
    match[i] = it->second;
    row_used[it->second] = true;
  }
  std::vector<size_t> a, b;
  for (size_t i = 0; i < n; ++i) {
    if (match[i] < 0) a.push_back(i);
  }
  *by_key = a.empty();
  for (size_t j = 0; j < m; ++j) {
    if (!row_used[j]) b.push_back(j);
  }
  if (a.empty() || b.empty()) return match;
  if (a.size() > kMaxRowMatchPairs / b.size()) {
    *by_position = true;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) match[a[k]] = static_cast<long>(b[k]);
    return match;
  }
  const int64_t w = static_cast<int64_t>(n * m + 1);
  auto differing = [&](size_t i, size_t j) -> int64_t {
    if (!structured) return JsStrictEqual(items[i], rows[j]) ? 0 : 1;
    int64_t d = 0;
    for (size_t f = 0; f < fields.size(); ++f) d += item_fields.Field(i, f) != row_fields.Field(j, f) ? 1 : 0;
    return d;
  };
  auto cost = [&](size_t i, size_t j) {
    return w * differing(i, j) + std::llabs(static_cast<long long>(i) - static_cast<long long>(j));
  };
  if (b.size() >= a.size()) {
    for (auto [i, j] : Align(a, b, cost)) match[i] = static_cast<long>(j);
  } else {
    for (auto [j, i] : Align(b, a, [&](size_t r, size_t it) { return cost(it, r); })) match[i] = static_cast<long>(j);
  }
  return match;
}

long CountedPosition(const html::Node* parent, const html::Node* row) {
  if (parent == nullptr) return -1;
  std::vector<html::Node*> kids = AdapterChildren(parent);
  auto it = std::find(kids.begin(), kids.end(), row);
  return it == kids.end() ? -1 : static_cast<long>(it - kids.begin());
}

bool IsContiguousRun(const std::vector<html::Node*>& rows) {
  if (rows.size() < 2) return true;
  html::Node* parent = rows[0]->parent();
  if (parent == nullptr) return false;
  // One look at the counted children, not one per row.
  NodeMap<long> position;
  std::vector<html::Node*> kids = AdapterChildren(parent);
  for (size_t i = 0; i < kids.size(); ++i) position.emplace(kids[i], static_cast<long>(i));
  std::vector<long> pos;
  pos.reserve(rows.size());
  for (html::Node* r : rows) {
    auto it = position.find(r);
    if (it == position.end()) return false;
    pos.push_back(it->second);
  }
  auto [lo, hi] = std::minmax_element(pos.begin(), pos.end());
  return *hi - *lo + 1 == static_cast<long>(rows.size());
}

bool HasNoDataChild(const html::Node* parent) {
  for (html::Node* c = parent->first_child(); c != nullptr; c = c->next_sibling()) {
    if (c->is_element() && IsNoData(c)) return true;
  }
  return false;
}

// True for a selector of an element's own tag, id and classes only: what
// it matches does not hang on where the element stands.
bool OwnNamesSelector(std::string_view sel) {
  if (sel.empty()) return false;
  return std::all_of(sel.begin(), sel.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '#';
  });
}

// True when the item rule reads texts only, each the trimmed text of the
// first match of an own-names selector (none: a list of the rows' texts).
bool SimpleTextRules(const Value* rule) {
  if (rule == nullptr) return true;
  if (!rule->IsObject()) return false;
  for (const Member& m : rule->object().Members()) {
    if (!m.value.IsText() || !OwnNamesSelector(m.value.text())) return false;
  }
  return true;
}

// True when a row's value (read by a SimpleTextRules rule) holds the item's
// texts exactly, so that writing the item changes nothing.
bool HoldsItem(const Value& row, const Value& item, const Value* rule) {
  if (rule == nullptr) return item.IsText() && row.IsText() && row.text() == item.text();
  if (!row.IsObject() || !item.IsObject()) return false;
  for (const Member& m : rule->object().Members()) {
    const Value* want = item.object().Get(m.key);
    const Value* have = row.object().Get(m.key);
    if (want == nullptr || have == nullptr || !want->IsText() || !have->IsText() || want->text() != have->text()) {
      return false;
    }
  }
  return true;
}

}  // namespace

base::Status Writer::ListDiff(html::Node* ctx, const Value& selector, const Value* item_rule, const List& items,
                              int depth, DataPath& path) {
  std::vector<html::Node*> rows;
  if (selector.IsText()) rows = TRY(finder_.All(ctx, selector.text()));
  const size_t n = items.size(), m = rows.size();
  if (n == 0) {
    for (html::Node* r : rows) Remove(r);
    return base::Ok();
  }
  html::Node* templ = m > 0 ? rows[0] : nullptr;
  if (templ == nullptr && selector.IsText()) templ = TRY(FindFallbackTemplate(ctx, selector.text()));
  if (templ == nullptr) return base::Fail(EmptyListInsert(path));

  std::vector<Value> values;
  values.reserve(m);
  ExtractOptions options;
  ItemReader reader(doc_, options);
  for (html::Node* r : rows) {
    if (item_rule == nullptr) {
      values.emplace_back(TrimmedText(r));
    } else {
      // Each row is a match of this write's search on the tree as it is.
      values.push_back(TRY(reader.At(r, *item_rule, true)));
    }
  }
  html::Node* seed = nullptr;
  if (m < n) {
    seed = CloneNode(templ);
    if (seed != nullptr) {
      seed->RemoveAttribute(kCmsTemplate);
      if (templ->HasAttribute(kCmsTemplate)) seed->RemoveAttribute("hidden");
      StripIds(seed, true);
    }
  }
  bool by_position = false, by_key = false;
  std::vector<long> match = MatchRows(items, values, item_rule, &by_position, &by_key);
  // Rows that will be rewritten by rules that may set attributes: the list
  // is taken with its code before it changes (rather than starting the
  // write again once an attribute changed).
  if (!by_key && !SimpleTextRules(item_rule)) MayBringCode();
  if (by_position) {
    notes_.push_back("list at " + LabelPath(path) + ": " + std::to_string(n) + " items and " + std::to_string(m) +
                     " rows are too many to match by value; unmatched rows were matched by position");
  }
  html::Node* parent = (m > 0 ? rows[0] : templ)->parent();
  long first_pos = m > 0 ? std::max(CountedPosition(parent, rows[0]), 0L) : 0;
  bool run = IsContiguousRun(rows);
  // The first element after the run (taken before any row goes).
  html::Node* after = nullptr;
  if (parent != nullptr) after = m > 0 ? rows[m - 1]->next_sibling() : parent->first_child();
  while (after != nullptr && !after->is_element()) after = after->next_sibling();

  std::vector<html::Node*> ordered;
  std::vector<bool> fresh;
  std::vector<bool> kept(m, false);
  for (size_t i = 0; i < n; ++i) {
    if (match[i] >= 0) {
      ordered.push_back(rows[match[i]]);
      kept[match[i]] = true;
      fresh.push_back(false);
    } else {
      html::Node* row = CloneNode(seed);
      if (row != nullptr) StripIds(row, true);
      ordered.push_back(row);
      fresh.push_back(true);
    }
  }
  for (size_t j = 0; j < m; ++j) {
    if (!kept[j]) Remove(rows[j]);
  }
  const bool all_rows = std::none_of(ordered.begin(), ordered.end(), [](html::Node* r) { return r == nullptr; });
  if (parent != nullptr && run && all_rows) {
    // The same moves as insertAt's, in one pass. The rows form one run,
    // so before row k is put, the counted children hold the ones before
    // the run, then rows 0..k-1 as ordered, then the kept rows not put yet
    // in their document order, then the visible elements after the run:
    // the child at the list's position k is the first row still in the
    // parent and not put yet, or the first visible element after the run
    // (without rows, the run is empty at the parent's first visible
    // element). Past the last counted child a row goes right after it, and
    // without any counted child before the parent's first element.
    // Whether the parent holds a no-data region is asked only past its last
    // counted child (a parent that gathers the rows of many lists is not
    // counted through for each); a region is never counted either way.
    std::optional<bool> has_no_data;
    auto no_data_child = [&] {
      if (!has_no_data) has_no_data = HasNoDataChild(parent);
      return *has_no_data;
    };
    auto visible = [](const html::Node* c) { return c->is_element() && !IsNoData(c); };
    while (after != nullptr && !visible(after)) after = after->next_sibling();
    // The row put last. Past the last counted child there is a row put
    // already: new rows come only when every row is kept, so the first row
    // is put where a row or the template stands.
    html::Node* last = nullptr;
    std::vector<long> row_at(n, -1);  // ordered row k's index among rows
    for (size_t k = 0; k < n; ++k) {
      if (!fresh[k]) row_at[k] = match[k];
    }
    std::vector<bool> put(m, false);
    size_t next = 0;  // no row before this one is left to put
    for (size_t k = 0; k < n; ++k) {
      html::Node* row = ordered[k];
      while (next < m && (put[next] || rows[next]->parent() != parent)) ++next;
      html::Node* ref = next < m ? rows[next] : after;
      if (row_at[k] >= 0) put[row_at[k]] = true;
      if (ref == nullptr && no_data_child()) {
        if (last != nullptr) {
          ref = last->next_sibling();
        } else {
          for (ref = parent->first_child(); ref != nullptr && !ref->is_element();) ref = ref->next_sibling();
        }
      }
      last = row;
      if (ref == row) continue;
      Touch(parent);
      Touch(row->parent());
      changed_.insert(parent);
      if (row->parent() != nullptr) changed_.insert(row->parent());
      MatchesChanged();
      if (row->parent() != nullptr && row->parent() != parent) Leaving(row);
      Placing(row);
      parent->InsertBefore(row, ref);
    }
  } else if (parent != nullptr && run) {
    for (size_t k = 0; k < n; ++k) {
      if (ordered[k] == nullptr) continue;
      if (CountedPosition(parent, ordered[k]) != first_pos + static_cast<long>(k)) {
        InsertAt(parent, ordered[k], first_pos + k);
      }
    }
  } else if (parent != nullptr) {
    // Kept rows stay; each new row goes after the row before it. Whether a
    // parent holds a no-data region is looked up once per parent (new rows
    // never are one).
    NodeMap<bool> no_data;
    auto has_no_data = [&](const html::Node* p) {
      auto [it, fresh_parent] = no_data.emplace(p, false);
      if (fresh_parent) it->second = HasNoDataChild(p);
      return it->second;
    };
    html::Node* last = nullptr;
    size_t lead = 0;
    for (size_t k = 0; k < n; ++k) {
      if (ordered[k] == nullptr) continue;
      if (!fresh[k]) {
        last = ordered[k];
        continue;
      }
      html::Node* into = last != nullptr ? last->parent() : nullptr;
      if (last != nullptr && into != nullptr && last->is_element() && !IsNoData(last) &&
          ordered[k]->parent() == nullptr) {
        InsertAfter(into, last, ordered[k], has_no_data(into));
      } else if (last != nullptr) {
        long p = CountedPosition(last->parent(), last);
        InsertAt(last->parent(), ordered[k], p < 0 ? 0 : p + 1);
      } else {
        InsertAt(parent, ordered[k], first_pos + lead++);
      }
      last = ordered[k];
    }
  }
  // A kept row of a run whose fields each read their item's text already:
  // writing the item would compare every field and change nothing (the
  // rows' subtrees are apart, and a selector of one element's own names
  // finds the same element wherever the row moved).
  const bool skip_same = run && depth + 2 <= kMaxRuleDepth && SimpleTextRules(item_rule);
  for (size_t k = 0; k < n; ++k) {
    if (ordered[k] == nullptr) continue;
    if (skip_same && !fresh[k] && HoldsItem(values[match[k]], items[k], item_rule)) continue;
    path.emplace_back(static_cast<int64_t>(k));
    base::Status st = base::Ok();
    if (item_rule == nullptr) {
      SetText(ordered[k], items[k]);
    } else {
      st = ApplyAt(ordered[k], *item_rule, items[k], depth + 1, path);
    }
    path.pop_back();
    TRY(st);
  }
  return base::Ok();
}

base::Result<html::Node*> Writer::FindFallbackTemplate(html::Node* ctx, std::string_view selector) {
  const CompiledSelector* cs = TRY(templates_.Compile(selector));
  // Below each ancestor the first match carrying cms-template. For a
  // selector whose matches do not depend on the context, that is the first
  // match of the selector with the attribute test added to every group,
  // which the finder answers from its list of matches once it pays: many
  // empty lists looking up through the same ancestors cost no walk each.
  const CompiledSelector* marked = nullptr;
  if (!cs->anchored() && cs->Plain()) {
    std::string text;
    bool plain_end = true;
    for (const GroupScan& g : ScanSelector(selector)) {
      std::string_view group = selector.substr(g.start, g.end - g.start);
      while (!group.empty() && IsCssSpace(group.back())) group.remove_suffix(1);
      // An escaped space at the end is part of the group.
      if (group.empty() || group.back() == '\\') plain_end = false;
      if (!text.empty()) text += ",";
      text += group;
      text += "[";
      text += kCmsTemplate;
      text += "]";
    }
    if (auto compiled = templates_.Compile(text); compiled && plain_end) marked = *compiled;
  }
  const bool keep = marked != nullptr && marked->LooksOnlyUp();
  for (html::Node* n = ctx; n != nullptr; n = n->parent()) {
    if (marked != nullptr) {
      html::Node* f = nullptr;
      auto it = keep ? templates_found_.find({marked, n}) : templates_found_.end();
      if (it != templates_found_.end()) {
        f = it->second;
      } else {
        f = TRY(templates_.First(n, *marked));
        if (keep) templates_found_.emplace(std::make_pair(marked, n), f);
      }
      if (f != nullptr) return f;
      continue;
    }
    std::vector<html::Node*> found = TRY(templates_.All(n, *cs));
    for (html::Node* f : found) {
      if (f->HasAttribute(kCmsTemplate)) return f;
    }
  }
  return nullptr;
}

void Writer::InsertAt(html::Node* parent, html::Node* row, size_t k) {
  if (row->parent() != nullptr && row->parent() != parent) MayBringCode();
  Touch(parent);
  Touch(row->parent());
  changed_.insert(parent);
  if (row->parent() != nullptr) changed_.insert(row->parent());
  std::vector<html::Node*> elements;
  bool has_no_data = false;
  for (html::Node* c = parent->first_child(); c != nullptr; c = c->next_sibling()) {
    if (!c->is_element()) continue;
    elements.push_back(c);
    has_no_data = has_no_data || IsNoData(c);
  }
  html::Node* ref = nullptr;
  if (!has_no_data) {
    ref = k < elements.size() ? elements[k] : nullptr;
  } else {
    std::vector<html::Node*> visible;
    for (html::Node* e : elements) {
      if (!IsNoData(e)) visible.push_back(e);
    }
    if (k < visible.size()) {
      ref = visible[k];
    } else if (!visible.empty()) {
      ref = visible.back()->next_sibling();
    } else {
      ref = elements.empty() ? nullptr : elements.front();
    }
  }
  if (ref == row) return;
  if (row->parent() != nullptr && row->parent() != parent) {
    TreeChanged();
    Leaving(row);
  }
  MatchesChanged();
  Placing(row);
  parent->InsertBefore(row, ref != nullptr && ref->parent() == parent ? ref : nullptr);
}

void Writer::InsertAfter(html::Node* parent, const html::Node* last, html::Node* row, bool has_no_data) {
  Touch(parent);
  Touch(row->parent());
  changed_.insert(parent);
  html::Node* ref = last->next_sibling();
  while (ref != nullptr && !(ref->is_element() && !(has_no_data && IsNoData(ref)))) ref = ref->next_sibling();
  // Past the last counted child: right after it among any nodes, or at the
  // end when the parent holds no no-data region.
  if (ref == nullptr && has_no_data) ref = last->next_sibling();
  if (row->parent() != nullptr && row->parent() != parent) {
    TreeChanged();
    Leaving(row);
  }
  MatchesChanged();
  Placing(row);
  parent->InsertBefore(row, ref);
}

void Writer::Remove(html::Node* row) {
  if (row == nullptr) return;
  if ((row->IsHtml("script") && row->HasAttribute(kRulesNameAttr)) || HoldsRulesTag(row)) {
    Refuse(row, std::string(kRemoveRulesTagText));
    return;
  }
  Touch(row->parent());
  if (row->parent() != nullptr) changed_.insert(row->parent());
  TreeChanged();
  Leaving(row);
  row->Remove();
}

void Writer::Placing(const html::Node* row) {
  if (templates_found_.empty()) return;
  std::vector<const html::Node*> stack{row};
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element() && n->HasAttribute(kCmsTemplate)) {
      templates_found_.clear();
      return;
    }
    if (n->template_content() != nullptr) stack.push_back(n->template_content());
    for (const html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) stack.push_back(c);
  }
}

html::Node* Writer::CloneNode(const html::Node* n) {
  if (n == nullptr || IsNoData(n)) return nullptr;
  MayBringCode();
  html::Node* copy = n->Clone(false);
  cloned_.insert(copy);
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) {
    if (html::Node* cc = CloneNode(c)) copy->AppendChild(cc);
  }
  if (const html::Node* content = n->template_content()) {
    html::Node* into = nullptr;
    for (html::Node* c = content->first_child(); c != nullptr; c = c->next_sibling()) {
      html::Node* cc = CloneNode(c);
      if (cc == nullptr) continue;
      if (into == nullptr) into = copy->template_content();
      into->AppendChild(cc);
    }
  }
  return copy;
}

size_t Writer::StripIds(html::Node* n, bool top) {
  size_t removed = 0;
  if (n->is_element()) {
    const std::string* id = n->GetAttribute("id");
    if (id != nullptr && (!top || !id->empty())) removed += n->RemoveAttribute("id") ? 1 : 0;
  }
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) removed += StripIds(c, false);
  if (html::Node* content = n->template_content(); content != nullptr && n->IsHtml("template")) {
    for (html::Node* c = content->first_child(); c != nullptr; c = c->next_sibling()) removed += StripIds(c, false);
  }
  return removed;
}

}  // namespace fernwick::dataapi
