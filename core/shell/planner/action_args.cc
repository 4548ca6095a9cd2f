#include "core/shell/planner/action_args.h"

#include <functional>
#include <utility>

#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/token_reader.h"

namespace fernwick::appcore {
namespace {

using Setter = std::function<bool(ActionArgs&, const json::Value&, std::string_view raw)>;

bool TextArg(std::string& out, const json::Value& v) {
  if (v.IsNull()) return true;
  if (!v.IsString()) return false;
  out = v.string();
  return true;
}

bool FlagArg(bool& out, const json::Value& v) {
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
bool IntArg(int64_t& out, const json::Value& v) {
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

// The setter of one field read by reader.
template <auto Member, auto Reader>
Setter Field() {
  return [](ActionArgs& a, const json::Value& v, std::string_view) { return Reader(a.*Member, v); };
}

const std::vector<std::pair<std::string_view, Setter>>& Fields() {
  static const std::vector<std::pair<std::string_view, Setter>> fields{
      {"id", Field<&ActionArgs::id, TextArg>()},
      {"ids", Field<&ActionArgs::ids, Words>()},
      {"path", Field<&ActionArgs::path, TextArg>()},
      {"name", Field<&ActionArgs::name, TextArg>()},
      {"route", Field<&ActionArgs::route, TextArg>()},
      {"pane", Field<&ActionArgs::pane, TextArg>()},
      {"key", Field<&ActionArgs::key, TextArg>()},
      {"value",
       [](ActionArgs& a, const json::Value&, std::string_view raw) {
         a.value = std::string(raw);
         return true;
       }},
      {"shared", Field<&ActionArgs::shared, FlagArg>()},
      {"on", Field<&ActionArgs::on, Maybe>()},
      {"paused", Field<&ActionArgs::paused, Maybe>()},
      {"force", Field<&ActionArgs::force, FlagArg>()},
      {"programID", Field<&ActionArgs::program_id, TextArg>()},
      {"documentID", Field<&ActionArgs::document_id, TextArg>()},
      {"revision", Field<&ActionArgs::revision, Uint>()},
      {"answer", Field<&ActionArgs::answer, TextArg>()},
      {"text", Field<&ActionArgs::text, TextArg>()},
      {"username", Field<&ActionArgs::username, TextArg>()},
      {"folderIDs", Field<&ActionArgs::folder_ids, Words>()},
      {"destination", Field<&ActionArgs::destination, TextArg>()},
      {"existing", Field<&ActionArgs::existing, FlagArg>()},
      {"confirmed", Field<&ActionArgs::confirmed, FlagArg>()},
      {"keep", Field<&ActionArgs::keep, TextArg>()},
      {"choice", Field<&ActionArgs::choice, TextArg>()},
      {"acknowledged", Field<&ActionArgs::acknowledged, Words>()},
      {"port", Field<&ActionArgs::port, IntArg>()},
      {"tool", Field<&ActionArgs::tool, TextArg>()},
      {"model", Field<&ActionArgs::model, TextArg>()},
      {"effort", Field<&ActionArgs::effort, TextArg>()},
      {"command", Field<&ActionArgs::command, TextArg>()},
      {"root", Field<&ActionArgs::root, TextArg>()},
      {"run", Field<&ActionArgs::run, TextArg>()},
      {"power", Field<&ActionArgs::power, TextArg>()},
      {"version", Field<&ActionArgs::version, TextArg>()},
      {"prompt", Field<&ActionArgs::prompt, TextArg>()},
      {"folder", Field<&ActionArgs::folder, TextArg>()},
  };
  return fields;
}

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
