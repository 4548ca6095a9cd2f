#include "core/agents/ai_edit/payload.h"

#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::aiedit {

namespace {

base::Status ReadString(const json::Object& o, std::string_view key, std::string* out) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return base::Ok();
  if (!v->IsString()) return base::Fail(fmt::format("aiedit: payload member {:?} is not a string", key));
  *out = v->string();
  return base::Ok();
}

}  // namespace

base::Result<Payload> DecodePayload(std::string_view text) {
  auto v = json::Read(text);
  if (!v) return base::Fail("aiedit: payload is not JSON: " + v.error().message());
  if (!v->IsObject()) return base::Fail("aiedit: payload is not an object");
  const json::Object& o = v->object();
  Payload p;
  TRY(ReadString(o, "id", &p.id));
  TRY(ReadString(o, "editId", &p.edit_id));
  TRY(ReadString(o, "tag", &p.tag));
  TRY(ReadString(o, "elementHTML", &p.element_html));
  TRY(ReadString(o, "comment", &p.comment));
  TRY(ReadString(o, "quote", &p.quote));
  if (const json::Value* s = o.Find("selection"); s != nullptr && !s->IsNull()) {
    if (!s->IsObject()) return base::Fail("aiedit: payload selection is not an object");
    Selection sel;
    for (auto [key, out] : {std::pair{"start", &sel.start}, std::pair{"end", &sel.end}}) {
      const json::Value* n = s->Find(key);
      if (n == nullptr || n->IsNull()) continue;
      auto i = n->AsInt();
      if (!i) return base::Fail(fmt::format("aiedit: payload selection {} is not an integer", key));
      *out = *i;
    }
    p.selection = sel;
  }
  if (const json::Value* refs = o.Find("contextRefs"); refs != nullptr && !refs->IsNull()) {
    if (!refs->IsArray()) return base::Fail("aiedit: payload contextRefs is not a list");
    for (const auto& r : refs->array()) {
      if (!r.IsString()) return base::Fail("aiedit: payload contextRefs holds a non-string");
      p.context_refs.push_back(r.string());
    }
  }
  if (const json::Value* page = o.Find("page"); page != nullptr && !page->IsNull()) {
    if (!page->IsBool()) return base::Fail("aiedit: payload page is not a boolean");
    p.page = page->bool_value();
  }
  return p;
}

std::string EncodeResult(const Result& r) {
  std::string out = "{\"html\":";
  json::AppendQuoted(&out, r.html, json::Style::kGo, false);
  out += ",\"model\":";
  json::AppendQuoted(&out, r.model, json::Style::kGo, false);
  out += ",\"stopReason\":";
  json::AppendQuoted(&out, r.stop_reason, json::Style::kGo, false);
  out += '}';
  return out;
}

}  // namespace fernwick::aiedit
