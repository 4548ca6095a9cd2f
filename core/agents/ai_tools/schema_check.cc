#include "core/agents/ai_tools/schema_check.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::aitools {

namespace {

using json::Value;

constexpr int kMaxDepth = 64;

base::Status Fault(std::string text) { return base::Fail(std::move(text)); }

std::optional<double> AsFloat(const Value& v) {
  if (!v.IsNumber() || std::isinf(v.number().value()) || std::isnan(v.number().value())) return std::nullopt;
  return v.number().value();
}

// The shortest decimal of d, in exponent form from 1e+06 up and below 1e-04.
std::string Bound(double d) {
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  int exp = std::stoi(s.substr(s.find('e') + 1));
  if (exp < -4 || exp >= 6) return s;
  auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string Child(const std::string& path, std::string_view key) {
  return path == "the answer" ? std::string(key) : path + "." + std::string(key);
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool IsType(std::string_view name, const Value& v) {
  if (name == "null") return v.IsNull();
  if (name == "array") return v.IsArray();
  if (name == "number") return v.IsNumber();
  if (name == "object") return v.IsObject();
  if (name == "string") return v.IsString();
  if (name == "boolean") return v.IsBool();
  if (name == "integer") {
    auto f = AsFloat(v);
    return f && std::trunc(*f) == *f;
  }
  return true;
}

bool TypeMatches(const Value& type, const Value& v) {
  if (type.IsArray()) {
    for (const auto& t : type.array())
      if (t.IsString() && IsType(t.string(), v)) return true;
    return false;
  }
  if (type.IsString()) return IsType(type.string(), v);
  return true;
}

bool SameInner(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::kNumber: return a.number().text() == b.number().text();
    case json::Kind::kArray: {
      if (a.array().size() != b.array().size()) return false;
      for (size_t i = 0; i < a.array().size(); ++i)
        if (!SameInner(a.array()[i], b.array()[i])) return false;
      return true;
    }
    case json::Kind::kObject: {
      if (a.object().size() != b.object().size()) return false;
      for (const auto& m : a.object()) {
        const Value* o = b.object().Find(m.key);
        if (!o || !SameInner(m.value, *o)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

bool SameJSON(const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return a.number().value() == b.number().value();
  return SameInner(a, b);
}

base::Status CheckShape(const Value& shape, const Value& v, const std::string& path, int depth);

base::Status CheckFields(const Value& shape, const Value& v, const std::string& path, int depth) {
  if (const Value* req = shape.Find("required"); req && req->IsArray())
    for (const auto& k : req->array())
      if (k.IsString() && !v.object().Contains(k.string())) return Fault(Child(path, k.string()) + ": is missing");
  const Value* props = shape.Find("properties");
  const Value* extra = shape.Find("additionalProperties");
  for (const auto& m : v.object()) {
    std::string at = Child(path, m.key);
    if (props && props->IsObject()) {
      if (const Value* p = props->object().Find(m.key)) {
        TRY(CheckShape(*p, m.value, at, depth + 1));
        continue;
      }
    }
    if (extra && !CheckShape(*extra, m.value, at, depth + 1)) return Fault(at + ": is not part of the answer shape");
  }
  return base::Ok();
}

base::Status CheckObject(const Value& shape, const Value& v, const std::string& path, int depth) {
  if (const Value* type = shape.Find("type"); type && !TypeMatches(*type, v)) {
    if (type->IsArray()) {
      std::vector<std::string> names;
      for (const auto& t : type->array()) names.push_back(t.IsString() ? t.string() : "");
      return Fault(fmt::format("{}: expected a value of one of the types [{}]", path, base::Join(names, " ")));
    }
    return Fault(fmt::format("{}: expected a value of type {}", path, type->string()));
  }
  if (const Value* e = shape.Find("enum"); e && e->IsArray()) {
    bool any = false;
    for (const auto& x : e->array()) any = any || SameJSON(x, v);
    if (!any) return Fault(path + ": not one of the allowed values");
  }
  if (const Value* c = shape.Find("const"); c && !SameJSON(*c, v)) return Fault(path + ": not the required value");
  for (const char* key : {"anyOf", "oneOf"}) {
    const Value* list = shape.Find(key);
    if (!list || !list->IsArray() || list->array().empty()) continue;
    bool any = false;
    for (const auto& s : list->array())
      if (CheckShape(s, v, path, depth + 1)) {
        any = true;
        break;
      }
    if (!any) return Fault(path + ": matches none of the allowed shapes");
  }
  auto bound = [&](const char* key) { return shape.Find(key) ? AsFloat(*shape.Find(key)) : std::nullopt; };
  if (v.IsNumber()) {
    double x = v.number().value();
    if (auto b = bound("minimum"); b && x < *b) return Fault(fmt::format("{}: is below {}", path, Bound(*b)));
    if (auto b = bound("maximum"); b && x > *b) return Fault(fmt::format("{}: is above {}", path, Bound(*b)));
  } else if (v.IsObject()) {
    return CheckFields(shape, v, path, depth);
  } else if (v.IsArray()) {
    double n = static_cast<double>(v.array().size());
    if (auto b = bound("minItems"); b && *b > n)
      return Fault(fmt::format("{}: needs at least {} items", path, Bound(*b)));
    if (auto b = bound("maxItems"); b && n > *b)
      return Fault(fmt::format("{}: allows at most {} items", path, Bound(*b)));
    if (const Value* items = shape.Find("items"))
      for (size_t i = 0; i < v.array().size(); ++i)
        TRY(CheckShape(*items, v.array()[i], fmt::format("{}[{}]", path, i), depth + 1));
  } else if (v.IsString()) {
    double n = static_cast<double>(CodePoints(v.string()));
    if (auto b = bound("minLength"); b && *b > n)
      return Fault(fmt::format("{}: is shorter than {} characters", path, Bound(*b)));
    if (auto b = bound("maxLength"); b && n > *b)
      return Fault(fmt::format("{}: is longer than {} characters", path, Bound(*b)));
  }
  return base::Ok();
}

base::Status CheckShape(const Value& shape, const Value& v, const std::string& path, int depth) {
  if (depth > kMaxDepth) return Fault(path + ": the answer shape is nested too deeply");
  if (shape.IsBool() && !shape.bool_value()) return Fault(path + ": no value is allowed here");
  if (shape.IsObject()) return CheckObject(shape, v, path, depth);
  return base::Ok();
}

// The reader's own message without its "json: " opening.
std::string ReadFault(const base::Error& e) { return base::TrimPrefix(e.message(), "json: "); }

}  // namespace

base::Status Validate(std::string_view shape, std::string_view answer) {
  auto s = json::ReadPrefix(shape);
  if (!s) return Fault("the answer shape is not JSON: " + ReadFault(s.error()));
  auto a = json::ReadPrefix(answer);
  if (!a) return Fault("the answer is not JSON: " + ReadFault(a.error()));
  return CheckShape(*s, *a, "the answer", 0);
}

}  // namespace fernwick::aitools
