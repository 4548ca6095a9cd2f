#include "core/apps/declaration/op_args.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

namespace {

// The phrase of a value that breaks its schema, or "".
std::string_view Fault(const ArgSchema& s, const json::Value& v) {
  if (s.type == "string") {
    if (!v.IsString()) return "must be a string";
    if (s.max_length > 0 && base::RuneCount(v.string()) > static_cast<size_t>(s.max_length)) return "is too long";
    if (!s.enum_values.empty() &&
        std::find(s.enum_values.begin(), s.enum_values.end(), v.string()) == s.enum_values.end()) {
      return "is not one of the allowed values";
    }
    return "";
  }
  if (s.type == "number" || s.type == "integer") {
    if (!v.IsNumber()) return "must be a number";
    const double x = v.number().value();
    if (s.type == "integer" && std::trunc(x) != x) return "must be a whole number";
    if (s.min && x < *s.min) return "is below the minimum";
    if (s.max && x > *s.max) return "is above the maximum";
    return "";
  }
  if (s.type == "boolean") return v.IsBool() ? "" : "must be true or false";
  if (s.type == "array") {
    if (!v.IsArray()) return "must be an array";
    if (s.max_items > 0 && v.array().size() > static_cast<size_t>(s.max_items)) return "has too many items";
    return "";
  }
  if (s.type == "object") return v.IsObject() ? "" : "must be an object";
  return "has an unknown type";
}

base::Status ArgFault(std::string_view name, std::string_view phrase) {
  return base::Fail("argument " + base::Quote(name) + " " + std::string(phrase));
}

}  // namespace

base::Status ValidateOpArgs(const OpSpec& op, std::string_view args) {
  std::string text = base::TrimSpace(args);
  if (text.empty() || text == "null") text = "{}";
  auto value = json::Read(text);
  if (!value || !value->IsObject()) return base::Fail("arguments must be an object");
  const json::Object& given = value->object();
  for (const json::Member& m : given) {
    if (!op.args.contains(m.key)) return base::Fail("unknown argument " + base::Quote(m.key));
  }
  for (const auto& [name, schema] : op.args) {
    const json::Value* v = given.Find(name);
    if (v == nullptr || v->IsNull()) {
      if (schema.required) return ArgFault(name, "is required");
      continue;
    }
    if (std::string_view phrase = Fault(schema, *v); !phrase.empty()) return ArgFault(name, phrase);
  }
  return base::Ok();
}

}  // namespace fernwick::pageapps
