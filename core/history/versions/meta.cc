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

std::string FormatMeta(const Meta& m) { return FormatMetaWith(m, ChangesText(m.changes), ""); }

std::string ChangeMemberText(std::string_view name, const Change& c) {
  // A member of "changes" sits two levels deep in the record: its line is
  // indented twice, its description's fields three times.
  json::WriteOptions opts = json::GoIndentOptions();
  opts.prefix = "    ";
  std::string out = "\n    ";
  json::AppendQuoted(&out, name, opts.style, opts.escape_html);
  out += ": ";
  // Only numbers that are not finite can fail, and a description has none.
  (void)json::Append(&out, ChangeToJSON(c), opts);
  return out;
}

std::string ChangesText(const std::map<std::string, Change>& changes) {
  std::string out;
  for (const auto& [name, c] : changes) {
    if (!out.empty()) out.push_back(',');
    out += ChangeMemberText(name, c);
  }
  return out;
}

std::string FormatMetaWith(const Meta& m, std::string_view body, std::string_view extra) {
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
  // Only numbers that are not finite can fail, and this record has none.
  std::string text = json::Write(v, json::GoIndentOptions()).value_or("{}");
  if (body.empty() && extra.empty()) return text;
  // "changes" is the last member: it goes in place of the closing line.
  text.resize(text.size() - 2);
  text.reserve(text.size() + body.size() + extra.size() + 24);
  text += ",\n  \"changes\": {";
  text += body;
  if (!body.empty() && !extra.empty()) text.push_back(',');
  text += extra;
  text += "\n  }\n}";
  return text;
}

base::Result<Meta> ReadMeta(const Folder& history) {
  const std::string text = TRY(history.ReadRegular(kMetaFile, -1));
  return ParseMeta(text);
}

}  // namespace fernwick::versions
