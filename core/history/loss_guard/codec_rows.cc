#include "core/history/loss_guard/codec_rows.h"

#include <cmath>
#include <unordered_map>

#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/script_text.h"
#include "core/history/loss_guard/value_keys.h"
#include "core/data/sheets/digest.h"
#include "lib/json/value.h"

namespace fernwick::dataguard {

using dataapi::Object;
using dataapi::Value;

namespace {

// A queue of positions per text key, taken from the front.
class Queues {
 public:
  void Push(const std::string& key, int64_t pos) { q_[key].items.push_back(pos); }
  // The next position under key, or -1.
  int64_t Take(const std::string& key) {
    auto it = q_.find(key);
    if (it == q_.end() || it->second.head >= it->second.items.size()) return -1;
    return it->second.items[it->second.head++];
  }

 private:
  struct Queue {
    std::vector<int64_t> items;
    size_t head = 0;
  };
  std::unordered_map<std::string, Queue> q_;
};

json::Value ToJSON(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool:
      return json::Value(v.flag());
    case Value::Kind::kNumber:
      if (!v.number().text.empty()) return json::Value(json::Number::FromCheckedText(v.number().text, v.number().value));
      return json::Value(json::Number(v.number().value));
    case Value::Kind::kText:
      return json::Value(v.text());
    case Value::Kind::kList: {
      json::Array a;
      a.reserve(v.list().size());
      for (const Value& e : v.list()) a.push_back(ToJSON(e));
      return json::Value(std::move(a));
    }
    case Value::Kind::kObject: {
      json::Object o;
      const Object& src = v.object();
      for (size_t i : src.Order()) o.Set(src.Members()[i].key, ToJSON(src.Members()[i].value));
      return json::Value(std::move(o));
    }
    default:
      return json::Value();
  }
}

const Value& Entry(const Value& row, size_t i) {
  if (!row.IsList() || i >= row.list().size()) return dataapi::MissingValue();
  return row.list()[i];
}

// The tabs of a sheet value: Objects whose "rows" is a list.
std::vector<const Value*> Tabs(const Value& sheet) {
  std::vector<const Value*> out;
  if (!sheet.IsList()) return out;
  for (const Value& t : sheet.list()) {
    if (t.IsObject() && ObjectLookup(t, "rows").IsList()) out.push_back(&t);
  }
  return out;
}

std::vector<const Value*> Rows(const Value* tab) {
  std::vector<const Value*> out;
  if (!tab) return out;
  for (const Value& r : ObjectLookup(*tab, "rows").list()) {
    if (r.IsList()) out.push_back(&r);
  }
  return out;
}

std::vector<std::string> ColumnNames(const Value* tab) {
  std::vector<std::string> out;
  if (!tab) return out;
  const Value& cols = ObjectLookup(*tab, "cols");
  if (!cols.IsList()) return out;
  for (const Value& c : cols.list()) out.push_back(c.IsText() ? c.text() : std::string());
  return out;
}

bool OwnColumnIDs(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i] != "#" + std::to_string(i)) return true;
  }
  return false;
}

std::vector<MatchKey> RowKeys(const std::vector<const Value*>& rows, bool own_ids) {
  std::vector<MatchKey> out;
  out.reserve(rows.size());
  for (const Value* r : rows) {
    MatchKey k{EntryID(Entry(*r, 0)), EntryID(Entry(*r, 3))};
    k.content.push_back('\0');
    if (own_ids) {
      k.content += EntryID(Entry(*r, 4));
      k.content.push_back('\0');
    }
    k.content += EntryID(Entry(*r, 5));
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<MatchKey> TabKeys(const std::vector<const Value*>& tabs) {
  std::vector<MatchKey> out;
  for (const Value* t : tabs) {
    std::string content = "[" + StableDigest(ObjectLookup(*t, "cols")) + "," + StableDigest(ObjectLookup(*t, "rows")) + "]";
    out.push_back(MatchKey{EntryID(ObjectLookup(*t, "id")), std::move(content)});
  }
  return out;
}

}  // namespace

bool HasCodecs(const Value& island) {
  const Value& codecs = ObjectLookup(island, kCodecsKey);
  if (!island.IsObject() || !codecs.IsObject()) return false;
  for (const auto& m : codecs.object().Members()) {
    if (m.value.IsObject() && m.value.object().Len() > 0) return true;
  }
  return false;
}

const Object* CodecDeclarations(const Value& island, std::string_view key) {
  if (!island.IsObject()) return nullptr;
  const Value& codecs = ObjectLookup(island, kCodecsKey);
  if (!codecs.IsObject()) return nullptr;
  const Value* d = codecs.object().Get(key);
  return d && d->IsObject() ? &d->object() : nullptr;
}

std::string_view Declared(const Object* decls, std::string_view field) {
  if (!decls) return {};
  const Value* c = decls->Get(field);
  return c && c->IsText() ? std::string_view(c->text()) : std::string_view();
}

std::string_view Declared(const Value& island, std::string_view key, std::string_view field) {
  return Declared(CodecDeclarations(island, key), field);
}

std::string EntryID(const Value& v) {
  if (IsAbsent(v)) return {};
  if (v.IsText()) return v.text();
  return ScriptJSON(v);
}

int64_t DigestInt(const Value& row, size_t entry) {
  const Value& v = Entry(row, entry);
  if (!v.IsNumber()) return 0;
  double d = v.number().value;
  if (!(d > 0)) return 0;  // also NaN
  if (d >= static_cast<double>(kMaxDigestCount)) return kMaxDigestCount;
  return static_cast<int64_t>(std::trunc(d));
}

std::vector<int64_t> MatchEntries(const std::vector<MatchKey>& before, const std::vector<MatchKey>& after) {
  std::vector<int64_t> match(before.size(), -1);
  std::vector<bool> taken(after.size(), false);
  // One pass: after entries still free that pass `use` are queued under
  // their key; each free before entry that passes `use` takes the first.
  auto pass = [&](auto use, auto key) {
    Queues q;
    for (size_t j = 0; j < after.size(); ++j) {
      if (!taken[j] && use(after[j])) q.Push(key(after[j]), static_cast<int64_t>(j));
    }
    for (size_t i = 0; i < before.size(); ++i) {
      if (match[i] >= 0 || !use(before[i])) continue;
      int64_t j = q.Take(key(before[i]));
      if (j < 0) continue;
      match[i] = j;
      taken[static_cast<size_t>(j)] = true;
    }
  };
  auto has_id = [](const MatchKey& k) { return !k.id.empty(); };
  auto no_id = [](const MatchKey& k) { return k.id.empty(); };
  auto any = [](const MatchKey&) { return true; };
  pass(has_id, [](const MatchKey& k) { return k.id + '\0' + k.content; });
  pass(has_id, [](const MatchKey& k) { return k.id; });
  pass(any, [](const MatchKey& k) { return k.content; });
  pass(no_id, [](const MatchKey&) { return std::string(); });
  return match;
}

std::vector<CodecRowChange> CodecRowChanges(const Value& before, const Value& after, bool compare) {
  std::vector<CodecRowChange> out;
  std::vector<const Value*> btabs = Tabs(before), atabs = Tabs(after);
  std::vector<int64_t> tab_match(btabs.size(), -1);
  if (compare) tab_match = MatchEntries(TabKeys(btabs), TabKeys(atabs));
  for (size_t k = 0; k < btabs.size(); ++k) {
    const Value* at = tab_match[k] >= 0 ? atabs[static_cast<size_t>(tab_match[k])] : nullptr;
    std::vector<const Value*> brows = Rows(btabs[k]), arows = Rows(at);
    std::vector<std::vector<std::string>> col_lists = {ColumnNames(btabs[k]), ColumnNames(at)};
    bool own = OwnColumnIDs(col_lists[0]);
    std::vector<int64_t> row_match = MatchEntries(RowKeys(brows, own), RowKeys(arows, own));
    for (size_t m = 0; m < brows.size(); ++m) {
      const Value* now = row_match[m] >= 0 ? arows[static_cast<size_t>(row_match[m])] : nullptr;
      std::string_view change = gridcodec::kDestruction;
      if (compare) {
        json::Value jb = ToJSON(*brows[m]);
        if (now) {
          json::Value jn = ToJSON(*now);
          change = gridcodec::RowChange(jb, &jn, col_lists);
        } else {
          change = gridcodec::RowChange(jb, nullptr, col_lists);
        }
      }
      out.push_back(CodecRowChange{btabs[k], static_cast<int64_t>(k), static_cast<int64_t>(m), brows[m], now, change});
    }
  }
  return out;
}

}  // namespace fernwick::dataguard
