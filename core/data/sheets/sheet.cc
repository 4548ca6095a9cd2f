#include "core/data/sheets/sheet.h"

namespace fernwick::gridcodec {
namespace {

void SetText(json::Value& v, const char* key, const std::optional<std::string>& s) {
  if (s) v.Set(key, *s);
}
// Rule fields after the range are left out also when present but empty.
void SetFilled(json::Value& v, const char* key, const std::optional<std::string>& s) {
  if (s && !s->empty()) v.Set(key, *s);
}
void SetFlag(json::Value& v, const char* key, bool b) {
  if (b) v.Set(key, true);
}
void SetCount(json::Value& v, const char* key, int64_t n) {
  if (n != 0) v.Set(key, static_cast<long long>(n));
}

}  // namespace

json::Value ToJson(const Col& c) {
  json::Value v = json::Value::MakeObject();
  v.Set("id", c.ID).Set("pos", c.Pos);
  SetText(v, "fmt", c.Fmt);
  SetFlag(v, "hidden", c.Hidden);
  if (c.Width) v.Set("width", static_cast<long long>(*c.Width));
  return v;
}

json::Value ToJson(const Cell& c) {
  json::Value v = json::Value::MakeObject();
  v.Set("text", c.Text);
  SetFlag(v, "n", c.N);
  SetFlag(v, "t", c.T);
  SetText(v, "f", c.F);
  SetText(v, "v", c.V);
  SetText(v, "fmt", c.Fmt);
  SetCount(v, "colspan", c.Colspan);
  SetCount(v, "rowspan", c.Rowspan);
  SetFlag(v, "hidden", c.Hidden);
  SetText(v, "style", c.Style);
  return v;
}

json::Value ToJson(const Row& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("id", r.ID).Set("pos", r.Pos);
  SetFlag(v, "frozen", r.Frozen);
  SetFlag(v, "hidden", r.Hidden);
  SetText(v, "style", r.Style);
  json::Array cells;
  cells.reserve(r.Cells.size());
  for (const auto& c : r.Cells) cells.push_back(c ? ToJson(*c) : json::Value());
  v.Set("cells", std::move(cells));
  return v;
}

json::Value ToJson(const Rule& r) {
  json::Value v = json::Value::MakeObject();
  v.Set("id", r.ID).Set("pos", r.Pos).Set("kind", r.Kind).Set("range", r.Range);
  if (r.Items && !r.Items->empty()) {
    json::Array items(r.Items->begin(), r.Items->end());
    v.Set("items", std::move(items));
  }
  SetFilled(v, "source", r.Source);
  SetFlag(v, "open", r.Open);
  SetFilled(v, "test", r.Test);
  SetFilled(v, "a", r.A);
  SetFilled(v, "b", r.B);
  SetFilled(v, "f", r.F);
  SetFilled(v, "style", r.Style);
  SetFilled(v, "low", r.Low);
  SetFilled(v, "mid", r.Mid);
  SetFilled(v, "high", r.High);
  SetFilled(v, "type", r.Type);
  SetFilled(v, "title", r.Title);
  SetFlag(v, "stacked", r.Stacked);
  SetFilled(v, "series", r.Series);
  return v;
}

json::Value ToJson(const Sheet& s) {
  json::Value v = json::Value::MakeObject();
  SetCount(v, "freezeCols", s.FreezeCols);
  SetFlag(v, "stale", s.Stale);
  json::Array cols, rows;
  for (const Col& c : s.Cols) cols.push_back(ToJson(c));
  for (const Row& r : s.Rows) rows.push_back(ToJson(r));
  v.Set("cols", std::move(cols)).Set("rows", std::move(rows));
  if (s.Rules && !s.Rules->empty()) {
    json::Array rules;
    for (const Rule& r : *s.Rules) rules.push_back(ToJson(r));
    v.Set("rules", std::move(rules));
  }
  return v;
}

}  // namespace fernwick::gridcodec
