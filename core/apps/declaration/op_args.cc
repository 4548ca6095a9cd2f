#include "core/apps/declaration/op_args.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"
#include "lib/json/scan.h"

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

// The same check on a member as the scanner shows it, reading no more of
// its value than the schema asks: most calls pass a few short strings and
// numbers, and building their tree costs more than the check. A value whose
// content matters and that is not at hand as it stands is read as Fault's.
std::string_view ScannedFault(const ArgSchema& s, const json::ScannedMember& m) {
  auto read = [&]() -> std::string_view {
    auto v = json::Read(m.value);
    return v ? Fault(s, *v) : "has an unknown type";  // the scan passed, so Read does too
  };
  if (s.type == "string") {
    if (m.kind != json::Kind::kString) return "must be a string";
    if (s.max_length <= 0 && s.enum_values.empty()) return "";
    if (!m.value_plain) return read();
    const std::string_view str = m.value.substr(1, m.value.size() - 2);
    if (s.max_length > 0 && base::RuneCount(str) > static_cast<size_t>(s.max_length)) return "is too long";
    if (!s.enum_values.empty() && std::find(s.enum_values.begin(), s.enum_values.end(), str) == s.enum_values.end()) {
      return "is not one of the allowed values";
    }
    return "";
  }
  if (s.type == "number" || s.type == "integer") {
    if (m.kind != json::Kind::kNumber) return "must be a number";
    if (s.type == "number" && !s.min && !s.max) return "";
    return read();
  }
  if (s.type == "boolean") return m.kind == json::Kind::kBool ? "" : "must be true or false";
  if (s.type == "array") {
    if (m.kind != json::Kind::kArray) return "must be an array";
    return s.max_items > 0 ? read() : "";
  }
  if (s.type == "object") return m.kind == json::Kind::kObject ? "" : "must be an object";
  return "has an unknown type";
}

// Ops declaring at most this many arguments are checked on the scanned text.
constexpr size_t kScannedArgs = 16;

base::Status ValidateScanned(const OpSpec& op, std::string_view text) {
  std::string_view names[kScannedArgs];
  json::ScannedMember last[kScannedArgs];
  bool seen[kScannedArgs] = {};
  size_t count = 0;
  for (const auto& entry : op.args) names[count++] = entry.first;
  std::optional<std::string> unknown;
  bool bad_key = false;
  std::string key_buf;
  auto kind = json::ScanTopLevel(text, [&](const json::ScannedMember& m) {
    std::string_view key = m.key;
    if (!m.key_plain) {
      auto k = json::DecodeStringToken("\"" + std::string(m.key) + "\"");
      if (!k) {
        bad_key = true;
        return;
      }
      key_buf = std::move(*k);
      key = key_buf;
    }
    for (size_t i = 0; i < count; ++i) {
      if (names[i] == key) {
        last[i] = m;  // a repeated key counts with its last value, as Read keeps it
        seen[i] = true;
        return;
      }
    }
    if (!unknown) unknown.emplace(key);
  });
  if (!kind || *kind != json::Kind::kObject || bad_key) return base::Fail("arguments must be an object");
  if (unknown) return base::Fail("unknown argument " + base::Quote(*unknown));
  size_t i = 0;
  for (const auto& [name, schema] : op.args) {
    const size_t at = i++;
    if (!seen[at] || last[at].kind == json::Kind::kNull) {
      if (schema.required) return ArgFault(name, "is required");
      continue;
    }
    if (std::string_view phrase = ScannedFault(schema, last[at]); !phrase.empty()) return ArgFault(name, phrase);
  }
  return base::Ok();
}

}  // namespace

base::Status ValidateOpArgs(const OpSpec& op, std::string_view args) {
  std::string text = base::TrimSpace(args);
  if (text.empty() || text == "null") text = "{}";
  if (op.args.size() <= kScannedArgs) return ValidateScanned(op, text);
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
