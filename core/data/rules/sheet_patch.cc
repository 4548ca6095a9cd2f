#include "core/data/rules/sheet_patch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/data/rules/codec.h"
#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/find.h"
#include "core/data/rules/read_document.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/rules/sheet_codec.h"
#include "core/data/values/sheet_json.h"
#include "core/data/values/write_errors.h"
#include "core/data/sheets/cut.h"
#include "core/data/sheets/formula_refs.h"
#include "core/data/sheets/range.h"
#include "core/data/sheets/scan.h"

namespace fernwick::dataapi {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kStaleWord = " stale";
constexpr std::string_view kFormulaAttr = " f=\"";

using gridcodec::Region;

std::unexpected<base::Error> RefusePatch(std::string_view code, std::string message) {
  return std::unexpected(gridcodec::QueryRefused{std::string(code), std::move(message)}.ToError());
}

std::unexpected<base::Error> NotCanonical() {
  return std::unexpected(CodecRefused(kSheetNotCanonical, std::string(kSheetNotCanonicalMessage)));
}

// One sheet of the page with the byte places the patch needs.
struct Tab {
  SheetTab tab;
  std::optional<Region> region;         // the canonical grid's bytes
  std::optional<Region> sectionRegion;  // the whole section's bytes
  ptrdiff_t staleAt = -1;               // where " stale" goes in a non-canonical table's start tag
};

// The page the sheets were found in: the parsed (possibly cut) copy and the
// way from its offsets back to the page's.
struct Located {
  std::optional<Document> doc;
  std::vector<Tab> tabs;
};

// Maps offsets of the cut copy to offsets of the page.
class OffsetMap {
 public:
  OffsetMap(const gridcodec::CutResult* cut, std::string_view marker) {
    if (!cut) return;
    ptrdiff_t delta = 0;
    for (size_t k = 0; k < cut->Regions.size(); k++) {
      const Region& r = cut->Regions[k];
      size_t hole = gridcodec::Hole(marker, k).size();
      size_t cut_end = size_t(ptrdiff_t(r.Start) - delta) + hole;
      delta += ptrdiff_t(r.End - r.Start) - ptrdiff_t(hole);
      after_.emplace_back(cut_end, delta);
    }
  }
  size_t operator()(size_t cut_offset) const {
    ptrdiff_t delta = 0;
    for (const auto& [end, d] : after_) {
      if (cut_offset < end) break;
      delta = d;
    }
    return size_t(ptrdiff_t(cut_offset) + delta);
  }

 private:
  std::vector<std::pair<size_t, ptrdiff_t>> after_;  // cut offset past hole k, shift from there on
};

base::Result<html::Node*> SheetContainer(Document& doc, const Value& rules, std::string_view version) {
  TRY(CheckCodecRules(rules, version, &DefaultCodecs()));
  std::vector<std::string> selectors;
  if (rules.IsObject()) {
    for (const std::string& key : rules.object().Keys()) {
      const Value* v = rules.object().Get(key);
      if (!v || !v->IsText()) continue;
      auto rule = CodecOf(v->text());
      if (rule && rule->is_codec && rule->name == kSheetCodecName) selectors.push_back(rule->selector);
    }
  }
  if (selectors.size() != 1) {
    return std::unexpected(CodecRefused("no-sheet", "this document has no single @codec(sheet) rule to patch"));
  }
  if (selectors[0].empty()) return doc.Root();
  auto found = TRY(Find(doc.Root(), selectors[0]));
  if (found.empty()) {
    return std::unexpected(CodecRefused("no-sheet", "the document's @codec(sheet) rule matches no element"));
  }
  return found[0];
}

// Finds the sheets of the page and their byte places.
base::Result<Located> LocateTabs(std::string_view text, std::string_view name) {
  std::string marker = gridcodec::HoleMarker(text);
  auto cut = TRY(gridcodec::CutGrids(text, marker));
  Located out;
  bool from_cut = false;
  std::optional<RulesTag> tag;
  if (!cut.Regions.empty()) {
    out.doc.emplace(TRY(ParseBytes(cut.Text)));
    tag = TRY(FindRulesIn(*out.doc, name));
    if (!tag) return std::unexpected(NoRulesTag(name));
    from_cut = HolesHold(*out.doc, tag->rules, kSheetCodecName, marker, cut.Regions.size());
  }
  if (!from_cut) {
    out.doc.emplace(TRY(ParseBytes(text)));
    tag = TRY(FindRulesIn(*out.doc, name));
    if (!tag) return std::unexpected(NoRulesTag(name));
  }
  html::Node* container = TRY(SheetContainer(*out.doc, tag->rules, tag->version));
  OffsetMap map(from_cut ? &cut : nullptr, marker);
  const std::string hole_prefix = marker + "-";
  for (SheetTab& st : SheetTabNodes(container)) {
    Tab t;
    t.tab = std::move(st);
    html::Span extent;
    if (t.tab.section && t.tab.section->SourceExtent(&extent)) {
      t.sectionRegion = Region{map(extent.begin), map(extent.end)};
    }
    if (const html::Node* table = t.tab.table) {
      const std::string* hole = table->GetAttribute("data-hole");
      if (from_cut && hole && hole->starts_with(hole_prefix)) {
        std::string_view num = std::string_view(*hole).substr(hole_prefix.size());
        size_t n = 0;
        bool digits = !num.empty() && num.size() < 10;
        for (char c : num) digits = digits && c >= '0' && c <= '9';
        if (digits) n = size_t(std::atoll(std::string(num).c_str()));
        if (digits && n < cut.Regions.size()) t.region = cut.Regions[n];
      } else if (table->start_tag().end > table->start_tag().begin) {
        html::Span st_span = table->start_tag();
        size_t start = map(st_span.begin);
        size_t close = map(st_span.end) - 1;
        if (close > start && text[close - 1] == '/') close--;
        t.staleAt = ptrdiff_t(close);
        if (!from_cut) {
          auto end = gridcodec::ScanGrid(text, start);
          if (end) t.region = Region{start, *end};
        }
      }
    }
    out.tabs.push_back(std::move(t));
  }
  return out;
}

void CountBelow(const html::Node* n, std::string_view tag, size_t* count) {
  for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) {
    if (c->IsHtml(tag)) (*count)++;
    CountBelow(c, tag, count);
  }
}

bool HasFormulaDescendant(const html::Node* n) {
  for (const html::Node* c = n->first_child(); c; c = c->next_sibling()) {
    if (c->is_element() && c->HasAttribute("f")) return true;
    if (HasFormulaDescendant(c)) return true;
  }
  return false;
}

std::vector<std::string> Placeholders(size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; i++) out.push_back(std::to_string(i));
  return out;
}

// The rows and columns of a tab. A canonical grid is counted by its row and
// column start tags (gridcodec's CountGridFrame steps over attribute values,
// which may hold those bytes). This spares a second full scan of large grids.
std::pair<size_t, size_t> TabSize(const Tab& t, std::string_view text) {
  size_t rows = 0, cols = 0;
  if (t.region) {
    std::string_view grid = text.substr(t.region->Start, t.region->End - t.region->Start);
    gridcodec::GridFrameSize size = gridcodec::CountGridFrame(grid);
    rows = size.rows;
    cols = size.cols;
  } else if (t.tab.table) {
    CountBelow(t.tab.table, "tr", &rows);
    CountBelow(t.tab.table, "col", &cols);
  }
  return {rows, cols};
}

// A data value as a plain JSON value.
json::Value PlainJSON(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kBool:
      return json::Value(v.flag());
    case Value::Kind::kNumber:
      if (!v.number().text.empty()) return json::Value(std::strtod(v.number().text.c_str(), nullptr));
      return json::Value(v.number().value);
    case Value::Kind::kText:
      return json::Value(v.text());
    case Value::Kind::kList: {
      json::Array a;
      for (const Value& m : v.list()) a.push_back(PlainJSON(m));
      return json::Value(std::move(a));
    }
    case Value::Kind::kObject: {
      json::Value o = json::Value::MakeObject();
      for (const std::string& k : v.object().Keys()) o.Set(k, PlainJSON(*v.object().Get(k)));
      return o;
    }
    default:
      return json::Value();
  }
}

using Speller = std::function<base::Result<std::string>(const std::string&)>;

base::Status SpellValues(json::Value* v, const Speller& speller) {
  if (!v || !v->IsArray()) return base::Ok();
  for (json::Value& row : v->array()) {
    if (!row.IsArray()) continue;
    for (json::Value& cell : row.array()) {
      if (cell.IsString() && cell.string().starts_with("=")) cell = json::Value(TRY(speller(cell.string())));
    }
  }
  return base::Ok();
}

struct PendingEdit {
  size_t start, end;
  std::string bytes;
};

}  // namespace

bool IsPatchBody(const Value& body, const Value* rules) {
  if (!body.IsObject()) return false;
  const Value* patch = body.object().Get("patch");
  if (!patch || !patch->IsList()) return false;
  for (const std::string& k : body.object().Keys()) {
    if (k != "patch" && k != "operationId") return false;
  }
  return !(rules && rules->IsObject() && rules->object().Get("patch"));
}

base::Result<DocumentRulesResult> DocumentRules(std::string_view page, std::string_view name) {
  if (name.empty()) name = kApiRulesToken;
  std::string_view text = StripByteOrderMark(page);
  std::string marker = gridcodec::HoleMarker(text);
  auto cut = TRY(gridcodec::CutGrids(text, marker));
  DocumentRulesResult out;
  if (!cut.Regions.empty()) {
    Document doc = TRY(ParseBytes(cut.Text));
    auto tag = TRY(FindRulesIn(doc, name));
    if (!tag) return out;
    if (HolesHold(doc, tag->rules, kSheetCodecName, marker, cut.Regions.size())) {
      out.rules = std::move(tag->rules);
      out.version = tag->version;
      out.found = true;
      return out;
    }
  }
  Document doc = TRY(ParseBytes(text));
  auto tag = TRY(FindRulesIn(doc, name));
  if (!tag) return out;
  out.rules = std::move(tag->rules);
  out.version = tag->version;
  out.found = true;
  return out;
}

base::Result<PatchResult> PatchDocument(std::string_view page, const Value& patch, std::string_view name,
                                        const std::function<std::string()>& new_id) {
  if (name.empty()) name = kApiRulesToken;
  if (!patch.IsList() || patch.list().empty()) return RefusePatch("bad_patch", "patch is a non-empty list of operations");
  bool bom = page.starts_with(kBom);
  std::string_view text = bom ? page.substr(kBom.size()) : page;
  Located loc = TRY(LocateTabs(text, name));
  std::vector<Tab>& tabs = loc.tabs;

  // Operations by sheet, sheets in order of first mention.
  std::vector<size_t> named;
  std::vector<json::Array> ops(tabs.size());
  std::vector<bool> has_delete(tabs.size(), false);
  std::vector<SheetTab> plain_tabs;
  plain_tabs.reserve(tabs.size());
  for (const Tab& t : tabs) plain_tabs.push_back(SheetTab{t.tab.id, t.tab.name, t.tab.section, t.tab.table, {}});
  for (const Value& op : patch.list()) {
    if (!op.IsObject()) {
      return RefusePatch("bad_patch",
                    "an operation is { sheet, range, values }, { sheet, append }, or { sheet, delete: true }");
    }
    const Object& o = op.object();
    const Value* sheet = o.Get("sheet");
    if (const Value* del = o.Get("delete")) {
      if (!del->IsBool() || !del->flag()) return RefusePatch("bad_patch", "delete must be exactly true");
      if (!sheet) return RefusePatch("bad_patch", "delete requires a sheet name or id");
      if (o.Get("range") || o.Get("append") || o.Get("values")) {
        return RefusePatch("bad_patch", "delete cannot include range, append, or values; send the delete on its own");
      }
    }
    auto picked = PickTab(plain_tabs, sheet ? *sheet : Value(), sheet != nullptr);
    if (!picked) return std::unexpected(picked.error().ToError());
    size_t index = size_t(*picked - plain_tabs.data());
    json::Value plain = json::Value::MakeObject();
    for (const std::string& k : o.Keys()) {
      if (k != "sheet") plain.Set(k, PlainJSON(*o.Get(k)));
    }
    if (std::find(named.begin(), named.end(), index) == named.end()) named.push_back(index);
    if (o.Get("delete")) has_delete[index] = true;
    ops[index].push_back(std::move(plain));
  }
  size_t deleted = 0;
  for (size_t i : named) {
    if (!has_delete[i]) continue;
    if (ops[i].size() != 1) {
      return RefusePatch("bad_patch", fmt::format("another operation names sheet {}; send the delete on its own",
                                             JsJSON(Value(tabs[i].tab.name))));
    }
    deleted++;
  }
  if (deleted > 0 && deleted == tabs.size()) {
    return RefusePatch("last_sheet", "cannot delete the last sheet; keep at least one tab");
  }

  std::optional<gridcodec::Frame> frame;
  auto frame_of = [&]() -> const gridcodec::Frame& {
    if (!frame) {
      std::vector<gridcodec::FrameSheet> sheets;
      for (size_t i = 0; i < tabs.size(); i++) {
        if (has_delete[i]) continue;
        auto [rows, cols] = TabSize(tabs[i], text);
        sheets.push_back({tabs[i].tab.id, tabs[i].tab.name, Placeholders(rows), Placeholders(cols)});
      }
      frame = gridcodec::NewFrame(sheets);
    }
    return *frame;
  };

  PatchResult out;
  std::vector<PendingEdit> edits;
  for (size_t i : named) {
    Tab& t = tabs[i];
    if (has_delete[i]) {
      if (!t.sectionRegion) return NotCanonical();
      edits.push_back({t.sectionRegion->Start, t.sectionRegion->End, ""});
      continue;
    }
    if (!t.region) return NotCanonical();
    Speller speller = [&](const std::string& f) -> base::Result<std::string> {
      auto s = gridcodec::Standard(f, t.tab.id, frame_of());
      if (!s) return RefusePatch("bad_value", std::string(gridcodec::kNestingMessage));
      return s;
    };
    for (json::Value& op : ops[i]) {
      TRY(SpellValues(op.Find("values"), speller));
      TRY(SpellValues(op.Find("append"), speller));
    }
    auto grid = TRY(gridcodec::PatchGrid(text.substr(t.region->Start, t.region->End - t.region->Start), ops[i], new_id));
    out.Changed.Cells += grid.Counts.Cells;
    out.Changed.Rows += grid.Counts.Rows;
    out.Stale = out.Stale || grid.Stale;
    edits.push_back({t.region->Start, t.region->End, std::move(grid.HTML)});
  }
  for (size_t i = 0; i < tabs.size(); i++) {
    if (std::find(named.begin(), named.end(), i) != named.end()) continue;
    const Tab& t = tabs[i];
    if (t.region) {
      std::string_view grid = text.substr(t.region->Start, t.region->End - t.region->Start);
      size_t close = grid.find('>');
      if (grid.substr(0, close).ends_with(kStaleWord)) {
        out.Stale = true;
      } else if (grid.find(kFormulaAttr) != std::string_view::npos) {
        edits.push_back({t.region->Start + close, t.region->Start + close, std::string(kStaleWord)});
        out.Stale = true;
      }
    } else if (t.tab.table) {
      if (t.tab.table->HasAttribute("stale")) {
        out.Stale = true;
      } else if (HasFormulaDescendant(t.tab.table)) {
        if (t.staleAt < 0) return NotCanonical();
        edits.push_back({size_t(t.staleAt), size_t(t.staleAt), std::string(kStaleWord)});
        out.Stale = true;
      }
    }
  }
  std::stable_sort(edits.begin(), edits.end(), [](const PendingEdit& a, const PendingEdit& b) { return a.start < b.start; });
  std::string html;
  if (bom) html += kBom;
  size_t copied = 0;
  for (const PendingEdit& e : edits) {
    html.append(text.substr(copied, e.start - copied));
    html += e.bytes;
    copied = e.end;
  }
  html.append(text.substr(copied));
  out.HTML = std::move(html);
  out.Changed.Sheets = int64_t(deleted);
  return out;
}

}  // namespace fernwick::dataapi
