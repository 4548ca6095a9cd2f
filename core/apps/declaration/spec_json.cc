#include "core/apps/declaration/spec_json.h"

#include "lib/base/quote.h"
#include "lib/json/encode.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {

base::Status FromJson(const json::Value& v, WindowSpec* w, const json::DecodeOptions& o) {
  if (v.IsString()) {
    if (v.string() != "none") return base::Fail("pageapps: unknown window " + base::Quote(v.string()));
    *w = WindowSpec{.none = true};
    return base::Ok();
  }
  if (!v.IsObject() && !v.IsNull()) return base::Fail(json::TypeError(v, "WindowSpec"));
  json::Fields f(v, "WindowSpec", o);
  f("width", &w->width)("height", &w->height)("minWidth", &w->min_width)("minHeight", &w->min_height);
  f("resizable", &w->resizable);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, ArgSchema* a, const json::DecodeOptions& o) {
  json::Fields f(v, "ArgSchema", o);
  f("type", &a->type)("required", &a->required)("maxLength", &a->max_length)("min", &a->min)("max", &a->max);
  f("maxItems", &a->max_items)("enum", &a->enum_values);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, OpSpec* op, const json::DecodeOptions& o) {
  json::Fields f(v, "OpSpec", o);
  f("label", &op->label)("args", &op->args)("timeoutMs", &op->timeout_ms);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, ServiceSpec* s, const json::DecodeOptions& o) {
  json::Fields f(v, "ServiceSpec", o);
  f("name", &s->name)("summary", &s->summary)("ops", &s->ops)("keepRunning", &s->keep_running);
  f("idleMs", &s->idle_ms);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, Declaration* d, const json::DecodeOptions& o) {
  json::Fields f(v, "Declaration", o);
  if (const json::Value* w = f.Get("window"); w != nullptr) {
    WindowSpec spec;
    if (auto st = FromJson(*w, &spec, o); !st) {
      f.Fail("window", std::move(st).error());
    } else {
      d->window = spec;
    }
  }
  f("can", &d->can)("provides", &d->provides);
  return f.Finish();
}

json::Value ToJson(const WindowSpec& w) {
  if (w.none) return json::Value("none");
  json::Record r;
  r("width", w.width, json::kOmitEmpty)("height", w.height, json::kOmitEmpty);
  r("minWidth", w.min_width, json::kOmitEmpty)("minHeight", w.min_height, json::kOmitEmpty);
  r("resizable", w.resizable, json::kOmitEmpty);
  return r.Take();
}

json::Value ToJson(const ArgSchema& a) {
  json::Record r;
  r("type", a.type)("required", a.required, json::kOmitEmpty)("maxLength", a.max_length, json::kOmitEmpty);
  r("min", a.min, json::kOmitEmpty)("max", a.max, json::kOmitEmpty)("maxItems", a.max_items, json::kOmitEmpty);
  r("enum", a.enum_values, json::kOmitEmpty);
  return r.Take();
}

json::Value ToJson(const OpSpec& op) {
  json::Record r;
  r("label", op.label)("args", op.args, json::kOmitEmpty)("timeoutMs", op.timeout_ms, json::kOmitEmpty);
  return r.Take();
}

json::Value ToJson(const ServiceSpec& s) {
  json::Record r;
  r("name", s.name)("summary", s.summary, json::kOmitEmpty)("ops", s.ops);
  r("keepRunning", s.keep_running, json::kOmitEmpty)("idleMs", s.idle_ms, json::kOmitEmpty);
  return r.Take();
}

std::string CompactJson(const ServiceSpec& s) {
  // Finite numbers only (the reader gives no others), so the write cannot fail.
  return json::Write(ToJson(s), json::GoOptions()).value_or("");
}

}  // namespace fernwick::pageapps
