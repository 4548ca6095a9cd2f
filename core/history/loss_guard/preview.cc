#include "core/history/loss_guard/preview.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/script_text.h"
#include "core/history/loss_guard/value_keys.h"
#include "core/data/sheets/digest.h"
#include "lib/base/utf8.h"

namespace fernwick::dataguard {

using dataapi::Object;
using dataapi::Value;

namespace {

// The data key whose fields the preview shows.
constexpr std::string_view kDataKey = "api";
constexpr std::string_view kSeparator = " \u203a ";

std::string CountText(size_t n) {
  if (n == 0) return std::string(kEmptyShown);
  if (n == 1) return "1 item";
  return fmt::format("{} items", n);
}

std::string CellsText(int64_t n) { return n == 1 ? "1 filled cell" : fmt::format("{} filled cells", n); }

int64_t UnmatchedItems(const dataapi::List& old_list, const dataapi::List& new_list) {
  std::unordered_map<std::string, int64_t> counts;
  for (const Value& v : old_list) ++counts[StableDigest(v)];
  int64_t n = 0;
  for (const Value& v : new_list) {
    auto it = counts.find(StableDigest(v));
    if (it != counts.end() && it->second > 0) {
      --it->second;
    } else {
      ++n;
    }
  }
  return n;
}

const dataapi::List& ListOr(const Value& v) {
  static const dataapi::List empty;
  return v.IsList() ? v.list() : empty;
}

}  // namespace

std::string JsStringOf(const Value& v) {
  if (IsAbsent(v)) return "null";
  if (v.IsText()) return v.text();
  return ScriptJSON(v);
}

std::string TruncatePreview(std::string_view text) {
  if (UTF16Len(text) <= kPreviewUnits) return std::string(text);
  std::string out;
  size_t units = 0, i = 0;
  while (i < text.size() && units < kPreviewUnits - 1) {
    base::DecodedRune r = base::DecodeRune(text.substr(i));
    size_t w = r.rune >= 0x10000 ? 2 : 1;
    if (units + w > kPreviewUnits - 1) {
      // The cut falls inside a surrogate pair: the lone half shows as U+FFFD.
      base::AppendRune(out, base::kRuneError);
      units += 1;
      break;
    }
    if (r.rune == base::kRuneError && r.size == 1) {
      base::AppendRune(out, base::kRuneError);
    } else {
      out.append(text.substr(i, r.size));
    }
    units += w;
    i += r.size;
  }
  out += "…";
  return out;
}

std::string FormatValue(const Value& v) {
  if (!Meaningful(v)) return std::string(kEmptyShown);
  if (v.IsText()) return TruncatePreview(JsTrim(v.text()));
  if (v.IsObject()) return TruncatePreview(ScriptJSON(v));
  if (v.IsList()) {
    bool all_objects = true;
    for (const Value& e : v.list()) all_objects = all_objects && e.IsObject();
    if (all_objects) return CountText(v.list().size());
    std::string joined;
    bool first = true;
    for (const Value& e : v.list()) {
      if (!first) joined += ", ";
      first = false;
      joined += e.IsObject() ? ScriptJSON(e) : JsStringOf(e);
    }
    return TruncatePreview(joined);
  }
  return JsStringOf(v);
}

std::vector<std::string> PreviewKeys(const Value& a, const Value& b) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const Value* v : {&a, &b}) {
    if (!v->IsList() && !v->IsObject()) continue;
    for (std::string& k : ObjectKeyList(*v)) {
      if (seen.insert(k).second) out.push_back(std::move(k));
    }
  }
  return out;
}

std::vector<PreviewRow> BuildPreview(const Value& yours, const Value& now) {
  std::vector<PreviewRow> rows;
  if (yours.IsList() || now.IsList()) {
    size_t e = yours.IsList() ? yours.list().size() : 0;
    size_t f = now.IsList() ? now.list().size() : 0;
    if (e != f) rows.push_back(PreviewRow{"items", CountText(f), CountText(e)});
    return rows;
  }
  // Values that are neither lists nor Objects have no keys: an empty object.
  for (const std::string& k : PreviewKeys(yours, now)) {
    std::string y = FormatValue(ObjectLookup(yours, k));
    std::string n = FormatValue(ObjectLookup(now, k));
    if (y != n) rows.push_back(PreviewRow{k, std::move(n), std::move(y)});
  }
  return rows;
}

Value OrdinaryData(const Value& island) {
  const Value& api = ObjectLookup(island, kDataKey);
  if (!api.IsObject()) return api.IsMissing() ? Value() : api;
  const Object* decls = CodecDeclarations(island, kDataKey);
  Object out;
  const Object& o = api.object();
  for (size_t i : o.Order()) {
    const auto& m = o.Members()[i];
    if (!Declared(decls, m.key).empty()) continue;
    out.Define(m.key, m.value);
  }
  return Value(std::move(out));
}

std::vector<PreviewRow> IslandPreview(const Value& recoverable, const Value& current) {
  Value r = OrdinaryData(recoverable), c = OrdinaryData(current);
  if (r.IsList() || c.IsList()) return BuildPreview(r, c);
  const Object* rd = CodecDeclarations(recoverable, kDataKey);
  const Object* cd = CodecDeclarations(current, kDataKey);
  std::vector<PreviewRow> rows;
  for (const std::string& k : PreviewKeys(r, c)) {
    if (!Declared(rd, k).empty()) continue;
    std::string yours = FormatValue(ObjectLookup(r, k));
    std::string_view codec = Declared(cd, k);
    std::string now = codec.empty() ? FormatValue(ObjectLookup(c, k)) : "replaced by a " + std::string(codec);
    if (yours != now) rows.push_back(PreviewRow{k, std::move(now), std::move(yours)});
  }
  if (!rd) return rows;

  const Value& rapi = ObjectLookup(recoverable, kDataKey);
  const Value& capi = ObjectLookup(current, kDataKey);
  std::vector<PreviewRow> destroyed, modified;
  for (const std::string& f : rd->Keys()) {
    std::string_view rc = Declared(rd, f);
    if (rc.empty()) continue;
    bool compare = rc == kSheetCodec && Declared(cd, f) == kSheetCodec;
    for (const CodecRowChange& ch : CodecRowChanges(ObjectLookup(rapi, f), ObjectLookup(capi, f), compare)) {
      bool destruction = ch.change == gridcodec::kDestruction;
      if (!destruction && ch.change != gridcodec::kModification) continue;
      const Value& name = ObjectLookup(*ch.tab, "name");
      const Value& id = ObjectLookup(*ch.tab, "id");
      std::string sheet;
      if (name.IsText() && !name.text().empty()) {
        sheet = name.text();
      } else if (id.IsText() && !id.text().empty()) {
        sheet = id.text();
      } else {
        sheet = fmt::format("Sheet {}", ch.tab_index + 1);
      }
      std::string row_id = EntryID(ObjectLookup(*ch.before, "0"));
      std::string row = row_id.empty() ? "a row" : "row " + row_id;
      PreviewRow pr;
      pr.Key = f + std::string(kSeparator) + sheet + std::string(kSeparator) + row;
      if (!ch.now) {
        pr.Now = std::string(kRemovedShown);
      } else {
        pr.Now = (destruction ? "" : "changed, ") + CellsText(DigestInt(*ch.now, 1));
      }
      pr.Yours = CellsText(DigestInt(*ch.before, 1));
      (destruction ? destroyed : modified).push_back(std::move(pr));
    }
  }
  destroyed.insert(destroyed.end(), std::make_move_iterator(modified.begin()), std::make_move_iterator(modified.end()));
  size_t total = destroyed.size();
  for (size_t i = 0; i < total && i < kMaxSheetPreviewRows; ++i) rows.push_back(std::move(destroyed[i]));
  if (total > kMaxSheetPreviewRows) {
    rows.push_back(PreviewRow{"more rows", "", fmt::format("{} more", total - kMaxSheetPreviewRows)});
  }
  return rows;
}

int64_t DroppedItems(const Value& recoverable, const Value& current) {
  if (recoverable.IsList() || current.IsList()) return UnmatchedItems(ListOr(recoverable), ListOr(current));
  if (!current.IsObject()) return 0;
  int64_t n = 0;
  for (const std::string& k : current.object().Keys()) {
    const Value& cv = *current.object().Get(k);
    if (!cv.IsList()) continue;
    const Value& rv = recoverable.IsObject() || recoverable.IsList() ? ObjectLookup(recoverable, k) : dataapi::MissingValue();
    n += UnmatchedItems(ListOr(rv), cv.list());
  }
  return n;
}

}  // namespace fernwick::dataguard
