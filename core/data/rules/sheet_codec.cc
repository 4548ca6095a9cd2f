#include "core/data/rules/sheet_codec.h"

#include <utility>

#include "core/data/values/errors.h"
#include "core/data/values/sheet_json.h"
#include "core/data/rules/texts.h"
#include "core/data/sheets/digest.h"
#include "core/data/sheets/tree_model.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kUnknownSheet = "unknown_sheet";
constexpr std::string_view kBadShape = "bad_shape";
constexpr std::string_view kIndexShape = "index";
constexpr std::string_view kDigestView = "digest";
constexpr std::string_view kWriteMessage =
    "A sheet cannot be replaced as a whole value yet: send patch operations instead, for example "
    "[{ \"sheet\": \"Budget\", \"range\": \"B3\", \"values\": [[450]] }].";

gridcodec::QueryRefused Refuse(std::string_view code, std::string message) {
  return gridcodec::QueryRefused{std::string(code), std::move(message)};
}

// The query member under key, or nullptr when the query has none.
const Value* QueryGet(const Value& query, std::string_view key) {
  return query.IsObject() ? query.object().Get(key) : nullptr;
}

bool IsNameHeading(const html::Node* n) {
  if (!n->IsHtml("h2")) return false;
  const std::string* bind = n->GetAttribute("bind");
  return bind != nullptr && *bind == "name";
}

bool IsGridTable(const html::Node* n) { return n->IsHtml("table") && n->HasAttribute("grid"); }

// Fills each tab's sheet: strictly from its source bytes when the read's
// region function gives them, else from the tree.
base::Status ModelSheets(std::vector<SheetTab>* tabs, const CodecContext& ctx) {
  for (SheetTab& tab : *tabs) {
    if (tab.table == nullptr) continue;
    std::string bytes;
    if (ctx.region && ctx.region(tab.table, &bytes)) {
      tab.sheet = TRY(gridcodec::GridModel(bytes, 0));
    } else {
      tab.sheet = gridcodec::TreeModel(tab.table);
    }
  }
  return base::Ok();
}

base::Result<Value> DigestView(const std::vector<SheetTab>& tabs) {
  List out;
  for (const SheetTab& tab : tabs) {
    Object o;
    o.Set("id", Value(tab.id));
    o.Set("name", Value(tab.name));
    List cols;
    for (std::string& id : gridcodec::ColumnIDs(tab.sheet)) cols.emplace_back(std::move(id));
    o.Set("cols", Value(std::move(cols)));
    o.Set("rows", TRY(JsonValue(gridcodec::GridDigest(tab.sheet))));
    out.emplace_back(std::move(o));
  }
  return Value(std::move(out));
}

Value IndexView(const std::vector<SheetTab>& tabs) {
  List out;
  for (const SheetTab& tab : tabs) {
    int64_t frozen = 0;
    for (const gridcodec::Row& r : tab.sheet.Rows) frozen += r.Frozen ? 1 : 0;
    Object o;
    o.Set("id", Value(tab.id));
    o.Set("name", Value(tab.name));
    o.Set("rows", Value(static_cast<int64_t>(tab.sheet.Rows.size())));
    o.Set("cols", Value(static_cast<int64_t>(tab.sheet.Cols.size())));
    o.Set("frozenRows", Value(frozen));
    out.emplace_back(std::move(o));
  }
  return Value(std::move(out));
}

base::Result<Value> RangeView(const std::vector<SheetTab>& tabs, const Value& query, const Value& range) {
  const Value* sheet = QueryGet(query, "sheet");
  auto tab = PickTab(tabs, sheet ? *sheet : Value(), sheet != nullptr);
  if (!tab) return base::Fail(tab.error().ToError());
  json::Value grid_range = TRY(ToGridJson(range));
  const Value* render = QueryGet(query, "render");
  json::Value grid_render("values");
  if (render != nullptr) grid_render = TRY(ToGridJson(*render));
  auto read = gridcodec::ReadRange((*tab)->sheet, grid_range, &grid_render);
  if (!read) return base::Fail(read.error().ToError());
  Object o;
  o.Set("sheet", Value((*tab)->name));
  o.Set("range", range);
  TRY(SpreadJSON(&o, *read));
  return Value(std::move(o));
}

}  // namespace

html::Node* FirstChildElement(const html::Node* element, const std::function<bool(const html::Node*)>& test) {
  for (html::Node* c : AdapterChildren(element)) {
    if (test(c)) return c;
  }
  return nullptr;
}

std::vector<SheetTab> SheetTabNodes(const html::Node* container) {
  std::vector<SheetTab> tabs;
  for (html::Node* c : AdapterChildren(container)) {
    if (!c->IsHtml("section") || !c->HasAttribute("item")) continue;
    if (c->HasAttribute("cms-template") || c->HasAttribute("template")) continue;
    SheetTab tab;
    if (const std::string* id = c->GetAttribute("data-id")) tab.id = *id;
    if (html::Node* h = FirstChildElement(c, IsNameHeading)) tab.name = TextContent(h);
    tab.section = c;
    tab.table = FirstChildElement(c, IsGridTable);
    tabs.push_back(std::move(tab));
  }
  return tabs;
}

gridcodec::Refusable<const SheetTab*> PickTab(const std::vector<SheetTab>& tabs, const Value& requested, bool given) {
  if (!given) {
    if (tabs.empty()) return std::unexpected(Refuse(kUnknownSheet, "this document has no sheets"));
    return &tabs.front();
  }
  if (requested.IsText()) {
    for (const SheetTab& t : tabs) {
      if (t.name == requested.text()) return &t;
    }
    for (const SheetTab& t : tabs) {
      if (t.id == requested.text()) return &t;
    }
  }
  return std::unexpected(
      Refuse(kUnknownSheet, "no sheet named " + JsJSON(requested) + "; ask for shape=index to list them"));
}

base::Result<Value> TabValue(const SheetTab& tab) {
  Object o;
  o.Set("id", Value(tab.id));
  o.Set("name", Value(tab.name));
  TRY(SpreadJSON(&o, gridcodec::Tab(tab.sheet)));
  return Value(std::move(o));
}

base::Result<Value> SheetCodec::Read(Document&, html::Node* element, const CodecContext& ctx) const {
  std::vector<SheetTab> tabs = SheetTabNodes(element);
  TRY(ModelSheets(&tabs, ctx));
  if (ctx.view == kDigestView) return DigestView(tabs);
  const Value& query = ctx.query;
  const Value* shape = QueryGet(query, "shape");
  if (shape != nullptr && !(shape->IsText() && shape->text() == kIndexShape)) {
    return base::Fail(
        Refuse(kBadShape, "unknown shape " + JsJSON(*shape) + "; the only shape is index").ToError());
  }
  const Value* range = QueryGet(query, "range");
  if (QueryGet(query, "render") != nullptr && range == nullptr) {
    return base::Fail(Refuse(gridcodec::kBadRender, "render needs a range, for example range=A1:C10&render=formulas")
                          .ToError());
  }
  if (shape != nullptr) return IndexView(tabs);
  if (range != nullptr) return RangeView(tabs, query, *range);
  if (const Value* sheet = QueryGet(query, "sheet")) {
    auto tab = PickTab(tabs, *sheet, true);
    if (!tab) return base::Fail(tab.error().ToError());
    return TabValue(**tab);
  }
  List all;
  for (const SheetTab& tab : tabs) all.push_back(TRY(TabValue(tab)));
  return Value(std::move(all));
}

base::Status SheetCodec::Write(Document&, html::Node*, const Value&, const CodecContext&) const {
  return base::Fail(CodecRefused(kSheetWriteUnavailable, std::string(kWriteMessage)));
}

std::shared_ptr<const Codec> BuiltinSheetCodec() {
  static const std::shared_ptr<const Codec> codec = std::make_shared<SheetCodec>();
  return codec;
}

const Codecs& DefaultCodecs() {
  static const Codecs codecs{{std::string(kSheetCodecName), BuiltinSheetCodec()}};
  return codecs;
}

}  // namespace fernwick::dataapi
