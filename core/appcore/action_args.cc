#include "core/appcore/action_args.h"

#include <functional>
#include <utility>

#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/token_reader.h"

namespace fernwick::appcore {
namespace {

using Setter = std::function<bool(ActionArgs&, const json::Value&, std::string_view raw)>;

bool Text(std::string& out, const json::Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsString()) return false;
  out = v.string();
  return true;
}

bool Flag(bool& out, const json::Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsBool()) return false;
  out = v.bool_value();
  return true;
}

bool Maybe(std::optional<bool>& out, const json::Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsBool()) return false;
  out = v.bool_value();
  return true;
}

bool Words(std::vector<std::string>& out, const json::Value& v) {
  out.clear();
  if (v.IsNull()) return true;
  if (!v.IsArray()) return false;
  for (const json::Value& item : v.array()) {
    if (item.IsNull()) {
      out.emplace_back();
    } else if (item.IsString()) {
      out.push_back(item.string());
    } else {
      return false;
    }
  }
  return true;
}

// Integers are written as integers: a fraction or an exponent is no integer.
bool Int(int64_t& out, const json::Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsNumber() || !v.number().has_text() || !v.number().IsInteger()) return false;
  auto n = v.number().ToInt64();
  if (!n) return false;
  out = *n;
  return true;
}

bool Uint(uint64_t& out, const json::Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsNumber() || !v.number().has_text() || !v.number().IsInteger()) return false;
  auto n = v.number().ToUint64();
  if (!n) return false;
  out = *n;
  return true;
}

#define FW_TEXT(k, f) {k, [](ActionArgs& a, const json::Value& v, std::string_view) { return Text(a.f, v); }}
#define FW_FLAG(k, f) {k, [](ActionArgs& a, const json::Value& v, std::string_view) { return Flag(a.f, v); }}
#define FW_MAYBE(k, f) {k, [](ActionArgs& a, const json::Value& v, std::string_view) { return Maybe(a.f, v); }}
#define FW_WORDS(k, f) {k, [](ActionArgs& a, const json::Value& v, std::string_view) { return Words(a.f, v); }}

const std::vector<std::pair<std::string_view, Setter>>& Fields() {
  static const auto* fields = new std::vector<std::pair<std::string_view, Setter>>{
      FW_TEXT("id", id),
      FW_WORDS("ids", ids),
      FW_TEXT("path", path),
      FW_TEXT("name", name),
      FW_TEXT("route", route),
      FW_TEXT("pane", pane),
      FW_TEXT("key", key),
      {"value",
       [](ActionArgs& a, const json::Value&, std::string_view raw) {
         a.value = std::string(raw);
         return true;
       }},
      FW_FLAG("shared", shared),
      FW_MAYBE("on", on),
      FW_MAYBE("paused", paused),
      FW_FLAG("force", force),
      FW_TEXT("programID", program_id),
      FW_TEXT("documentID", document_id),
      {"revision", [](ActionArgs& a, const json::Value& v, std::string_view) { return Uint(a.revision, v); }},
      FW_TEXT("answer", answer),
      FW_TEXT("text", text),
      FW_TEXT("username", username),
      FW_WORDS("folderIDs", folder_ids),
      FW_TEXT("destination", destination),
      FW_FLAG("existing", existing),
      FW_FLAG("confirmed", confirmed),
      FW_TEXT("keep", keep),
      FW_TEXT("choice", choice),
      FW_WORDS("acknowledged", acknowledged),
      {"port", [](ActionArgs& a, const json::Value& v, std::string_view) { return Int(a.port, v); }},
      FW_TEXT("tool", tool),
      FW_TEXT("model", model),
      FW_TEXT("effort", effort),
      FW_TEXT("command", command),
      FW_TEXT("root", root),
      FW_TEXT("run", run),
      FW_TEXT("power", power),
      FW_TEXT("version", version),
      FW_TEXT("prompt", prompt),
      FW_TEXT("folder", folder),
  };
  return *fields;
}

#undef FW_TEXT
#undef FW_FLAG
#undef FW_MAYBE
#undef FW_WORDS

// The field a key names: its exact name, else one equal but for letter case.
const Setter* FieldOf(std::string_view key) {
  for (const auto& [name, set] : Fields())
    if (name == key) return &set;
  for (const auto& [name, set] : Fields())
    if (base::EqualFold(name, key)) return &set;
  return nullptr;
}

}  // namespace

base::Result<ActionArgs> DecodeArgs(std::string_view raw) {
  ActionArgs args;
  if (raw.empty()) return args;
  json::TokenReader reader(raw);
  auto first = reader.Next();
  if (!first) return base::Fail("appcore: arguments: " + first.error().message());
  if (first->kind == json::TokenKind::kNull) return args;
  if (first->kind != json::TokenKind::kBeginObject) return base::Fail("appcore: arguments are not an object");
  for (;;) {
    auto tok = reader.Next();
    if (!tok) return base::Fail("appcore: arguments: " + tok.error().message());
    if (tok->kind == json::TokenKind::kEndObject) break;
    const Setter* set = FieldOf(tok->text);
    if (!set) return base::Fail("appcore: unknown argument " + tok->text);
    auto value_raw = reader.NextRaw();
    if (!value_raw) return base::Fail("appcore: arguments: " + value_raw.error().message());
    auto value = json::Read(*value_raw);
    if (!value) return base::Fail("appcore: arguments: " + value.error().message());
    if (!(*set)(args, *value, *value_raw)) return base::Fail("appcore: argument " + tok->text + " has the wrong type");
  }
  return args;
}

}  // namespace fernwick::appcore
