#include "core/history/versions/meta.h"

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::versions {
namespace {

std::unexpected<base::Error> Bad(std::string_view what) { return base::Failf("versions: meta.json: bad {}", what); }

base::Status ReadString(const json::Value& obj, std::string_view key, std::string* out) {
  const json::Value* v = obj.Find(key);
  if (!v || v->IsNull()) return base::Ok();
  if (!v->IsString()) return Bad(key);
  *out = v->string();
  return base::Ok();
}

}  // namespace

base::Result<Meta> ParseMeta(std::string_view text) {
  json::Value v = TRY_WRAP(json::Read(text), "versions: meta.json");
  if (!v.IsObject()) return Bad("record");
  Meta m;
  TRY(ReadString(v, "name", &m.name));
  TRY(ReadString(v, "absPath", &m.abs_path));
  TRY(ReadString(v, "key", &m.key));
  TRY(ReadString(v, "updatedAt", &m.updated_at));
  if (const json::Value* p = v.Find("provisional"); p && !p->IsNull()) {
    if (!p->IsBool()) return Bad("provisional");
    m.provisional = p->bool_value();
  }
  if (const json::Value* p = v.Find("pinned"); p && !p->IsNull()) {
    if (!p->IsArray()) return Bad("pinned");
    for (const json::Value& n : p->array()) {
      if (!n.IsString()) return Bad("pinned");
      m.pinned.push_back(n.string());
    }
  }
  if (const json::Value* c = v.Find("changes"); c && !c->IsNull()) {
    if (!c->IsObject()) return Bad("changes");
    for (const json::Member& mem : c->object()) {
      if (!mem.value.IsObject()) return Bad("changes");
      m.changes[mem.key] = ChangeFromJSON(mem.value);
    }
  }
  return m;
}

std::string FormatMeta(const Meta& m) {
  json::Value v = json::Value::MakeObject();
  v.Set("name", m.name);
  v.Set("absPath", m.abs_path);
  v.Set("key", m.key);
  v.Set("updatedAt", m.updated_at);
  if (m.provisional) v.Set("provisional", true);
  if (!m.pinned.empty()) {
    json::Value list = json::Value::MakeArray();
    for (const std::string& n : m.pinned) list.Append(n);
    v.Set("pinned", std::move(list));
  }
  if (!m.changes.empty()) {
    json::Value changes = json::Value::MakeObject();
    for (const auto& [name, c] : m.changes) changes.Set(name, ChangeToJSON(c));
    v.Set("changes", std::move(changes));
  }
  // Only numbers that are not finite can fail, and this record has none.
  return json::Write(v, json::GoIndentOptions()).value_or("{}");
}

base::Result<Meta> ReadMeta(const Folder& history) {
  const std::string text = TRY(history.ReadRegular(kMetaFile, -1));
  return ParseMeta(text);
}

}  // namespace fernwick::versions
