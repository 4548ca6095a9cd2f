#include "core/data/values/sheet_json.h"

#include <utility>

#include "core/data/values/strict_json.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::dataapi {

namespace {

// The name of a grid JSON value's type, as messages show it.
std::string_view TypeName(const json::Value& v) { return json::KindName(v.kind()); }

}  // namespace

std::string JsJSON(const Value& v) {
  auto text = Marshal(v);
  return text ? *text : JsString(v);
}

base::Result<Value> JsonValue(const json::Value& v) {
  std::string text = TRY(json::Write(v, json::GoNoHtmlOptions()));
  return ParseStrict(text);
}

base::Result<json::Value> ToGridJson(const Value& v) {
  std::string text = TRY(Marshal(v));
  return json::Read(text);
}

base::Status SpreadJSON(Object* target, const json::Value& v) {
  if (!v.IsObject()) return base::Failf("sheet codec: {} is not an object", TypeName(v));
  Value data = TRY(JsonValue(v));
  if (!data.IsObject()) return base::Failf("sheet codec: {} is not an object", TypeName(v));
  for (const Member& m : data.object().Members()) target->Set(m.key, m.value);
  return base::Ok();
}

}  // namespace fernwick::dataapi
