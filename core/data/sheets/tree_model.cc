#include "core/data/sheets/tree_model.h"

#include "core/data/sheets/digest.h"
#include "core/data/sheets/rules.h"
#include "lib/json/reader.h"

namespace fernwick::gridcodec {
namespace {

constexpr int64_t kTreeCountLimit = 10000000;

bool Named(const html::Node* n, std::string_view tag) { return n->is_element() && n->tag() == tag; }

std::string CleanAttr(const html::Node* e, std::string_view name) {
  const std::string* v = e->GetAttribute(name);
  return v ? CleanText(*v) : std::string();
}
std::optional<std::string> OptAttr(const html::Node* e, std::string_view name) {
  const std::string* v = e->GetAttribute(name);
  if (!v) return std::nullopt;
  return CleanText(*v);
}

// The first "width:", optional white space, 1 to 7 digits and "px" in style.
std::optional<int64_t> StyleWidth(std::string_view style) {
  static constexpr std::string_view kWord = "width:";
  for (size_t at = style.find(kWord); at != std::string_view::npos; at = style.find(kWord, at + 1)) {
    size_t i = at + kWord.size();
    while (i < style.size() && (style[i] == ' ' || style[i] == '\t' || style[i] == '\n' || style[i] == '\f' ||
                                style[i] == '\r'))
      i++;
    size_t d = i;
    int64_t v = 0;
    while (i < style.size() && style[i] >= '0' && style[i] <= '9') v = v * 10 + (style[i++] - '0');
    if (i - d >= 1 && i - d <= 7 && style.substr(i).starts_with("px")) return v;
  }
  return std::nullopt;
}

Col ColModel(const html::Node* e) {
  Col c;
  c.ID = CleanAttr(e, "data-id");
  c.Pos = CleanAttr(e, "data-pos");
  c.Fmt = OptAttr(e, "fmt");
  c.Hidden = e->HasAttribute("hidden");
  if (const std::string* style = e->GetAttribute("style")) c.Width = StyleWidth(*style);
  return c;
}

std::optional<Cell> CellModel(const html::Node* e) {
  Cell c;
  c.Text = CleanText(e->TextContent());
  c.N = e->HasAttribute("n");
  c.T = e->HasAttribute("t");
  c.F = OptAttr(e, "f");
  c.V = OptAttr(e, "v");
  c.Fmt = OptAttr(e, "fmt");
  auto colspan = TreeCount(e->GetAttribute("colspan"), 2);
  auto rowspan = TreeCount(e->GetAttribute("rowspan"), 2);
  c.Colspan = colspan.value_or(0);
  c.Rowspan = rowspan.value_or(0);
  if (e->HasAttribute("hidden")) {
    c.Hidden = true;
    c.Text.clear();
  }
  c.Style = OptAttr(e, "style");
  bool marked = c.N || c.T || c.F || c.V || c.Fmt || c.Hidden || c.Style || colspan || rowspan;
  if (!marked && c.Text.empty()) return std::nullopt;
  return c;
}

Row RowModel(const html::Node* e, bool frozen) {
  Row r;
  r.ID = CleanAttr(e, "data-id");
  r.Pos = CleanAttr(e, "data-pos");
  r.Frozen = frozen;
  r.Hidden = e->HasAttribute("hidden");
  r.Style = OptAttr(e, "style");
  for (const html::Node* c = e->first_child(); c; c = c->next_sibling())
    if (Named(c, "td") || Named(c, "th")) r.Cells.push_back(CellModel(c));
  return r;
}

std::optional<Rule> RuleModel(const html::Node* e) {
  Rule r;
  r.ID = CleanAttr(e, "data-id");
  r.Pos = CleanAttr(e, "data-pos");
  r.Kind = CleanAttr(e, "kind");
  r.Range = CleanAttr(e, "range");
  if (const std::string* items = e->GetAttribute("items")) {
    auto v = json::Read(*items);
    if (!v || !v->IsArray()) return std::nullopt;
    std::vector<std::string> list;
    for (const json::Value& it : v->array()) {
      if (!it.IsString()) return std::nullopt;
      list.push_back(it.string());
    }
    r.Items = std::move(list);
  }
  r.Source = OptAttr(e, "source");
  r.Open = e->HasAttribute("open");
  r.Test = OptAttr(e, "test");
  r.A = OptAttr(e, "a");
  r.B = OptAttr(e, "b");
  r.F = OptAttr(e, "f");
  r.Style = OptAttr(e, "style");
  r.Low = OptAttr(e, "low");
  r.Mid = OptAttr(e, "mid");
  r.High = OptAttr(e, "high");
  r.Type = OptAttr(e, "type");
  r.Title = OptAttr(e, "title");
  r.Stacked = e->HasAttribute("stacked");
  r.Series = OptAttr(e, "series");
  if (!RuleProblem(&r).empty()) return std::nullopt;
  return r;
}

// The children of a rules template: its template contents as the parser
// keeps them, or its children for a tree built without them.
const html::Node* RulesParent(const html::Node* tmpl) {
  const html::Node* content = tmpl->template_content();
  return content ? content : tmpl;
}

}  // namespace

std::string CleanText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else if (c != '\0') {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<int64_t> TreeCount(const std::string* value, int64_t min) {
  if (!value) return std::nullopt;
  std::string_view t = JsTrim(*value);
  if (t.empty() || t.size() > 7) return std::nullopt;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < min || v >= kTreeCountLimit) return std::nullopt;
  return v;
}

Sheet TreeModel(const html::Node* table) {
  Sheet s;
  if (!table) return s;
  s.FreezeCols = TreeCount(table->GetAttribute("freeze-cols"), 1).value_or(0);
  s.Stale = table->HasAttribute("stale");
  std::vector<Row> head, body;
  std::vector<Rule> rules;
  for (const html::Node* c = table->first_child(); c; c = c->next_sibling()) {
    if (!c->is_element()) continue;
    const std::string& tag = c->tag();
    if (tag == "tr") {
      body.push_back(RowModel(c, false));
    } else if (tag == "col") {
      s.Cols.push_back(ColModel(c));
    } else if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
      bool frozen = tag == "thead";
      for (const html::Node* r = c->first_child(); r; r = r->next_sibling())
        if (Named(r, "tr")) (frozen ? head : body).push_back(RowModel(r, frozen));
    } else if (tag == "colgroup") {
      for (const html::Node* col = c->first_child(); col; col = col->next_sibling())
        if (Named(col, "col")) s.Cols.push_back(ColModel(col));
    } else if (tag == "template" && c->HasAttribute("rules")) {
      for (const html::Node* r = RulesParent(c)->first_child(); r; r = r->next_sibling())
        if (Named(r, "rule"))
          if (auto rule = RuleModel(r)) rules.push_back(std::move(*rule));
    }
  }
  s.Rows = std::move(head);
  s.Rows.reserve(s.Rows.size() + body.size());
  for (Row& r : body) s.Rows.push_back(std::move(r));
  if (!rules.empty()) s.Rules = std::move(rules);
  return s;
}

}  // namespace fernwick::gridcodec
