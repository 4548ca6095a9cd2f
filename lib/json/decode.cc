#include "lib/json/decode.h"

#include <algorithm>
#include <cmath>

namespace json {
namespace {

constexpr std::string_view kTypePrefix = "json: cannot unmarshal ";
constexpr std::string_view kInto = " into ";
constexpr std::string_view kOfType = " of type ";
constexpr std::string_view kTopPlace = "Go value";

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// "string", "number 1.5", "array", ... as type errors name a JSON value.
std::string Describe(const Value& v) {
  if (v.IsNumber()) {
    const Number& n = v.number();
    if (n.has_text()) return "number " + n.text();
    return fmt::format("number {}", n.value());
  }
  return std::string(KindName(v.kind()));
}

}  // namespace

base::Error TypeError(const Value& v, std::string_view type_name) {
  return base::Error(fmt::format("{}{}{}{}{}{}", kTypePrefix, Describe(v), kInto, kTopPlace,
                                 kOfType, type_name),
                     base::kInvalid);
}

namespace {

// Rewrites the place of a type error: its head (up to the first "." or "[")
// is "Go value" or an inner record's name, the rest is the path below it.
// With replace_head the head becomes `step`, else `step` goes after the head.
base::Error Replace(base::Error e, std::string_view step, bool replace_head) {
  const std::string& m = e.message();
  if (!m.starts_with(kTypePrefix)) return e;
  size_t into = m.find(kInto, kTypePrefix.size());
  size_t of = m.rfind(kOfType);
  if (into == std::string::npos || of == std::string::npos || of < into) return e;
  size_t ps = into + kInto.size();
  std::string_view place(m.data() + ps, of - ps);
  size_t cut = std::min(place.find_first_of(".["), place.size());
  std::string nested = replace_head
                           ? std::string(step) + std::string(place.substr(cut))
                           : std::string(place.substr(0, cut)) + std::string(step) +
                                 std::string(place.substr(cut));
  return base::Error(m.substr(0, ps) + nested + m.substr(of), e.code());
}

}  // namespace

base::Error NestError(base::Error e, std::string_view step) {
  return Replace(std::move(e), step, false);
}

base::Status Decode(const Value& v, bool* out, const DecodeOptions&) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsBool()) return base::Fail(TypeError(v, "bool"));
  *out = v.bool_value();
  return base::Ok();
}

base::Status Decode(const Value& v, double* out, const DecodeOptions&) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsNumber() || !std::isfinite(v.number().value())) {
    return base::Fail(TypeError(v, "float64"));
  }
  *out = v.number().value();
  return base::Ok();
}

base::Status Decode(const Value& v, float* out, const DecodeOptions&) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsNumber() || !std::isfinite(static_cast<float>(v.number().value()))) {
    return base::Fail(TypeError(v, "float32"));
  }
  *out = static_cast<float>(v.number().value());
  return base::Ok();
}

base::Status Decode(const Value& v, std::string* out, const DecodeOptions&) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsString()) return base::Fail(TypeError(v, "string"));
  *out = v.string();
  return base::Ok();
}

base::Status Decode(const Value& v, Value* out, const DecodeOptions&) {
  *out = v;
  return base::Ok();
}

base::Status Decode(const Value& v, Object* out, const DecodeOptions&) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsObject()) return base::Fail(TypeError(v, "object"));
  *out = v.object();
  return base::Ok();
}

base::Status DecodeInt64(const Value& v, int64_t* out, int64_t lo, int64_t hi,
                         std::string_view type_name) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsNumber()) return base::Fail(TypeError(v, type_name));
  auto r = v.number().ToInt64();
  if (!r || *r < lo || *r > hi) return base::Fail(TypeError(v, type_name));
  *out = *r;
  return base::Ok();
}

base::Status DecodeUint64(const Value& v, uint64_t* out, uint64_t hi, std::string_view type_name) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsNumber()) return base::Fail(TypeError(v, type_name));
  auto r = v.number().ToUint64();
  if (!r || *r > hi) return base::Fail(TypeError(v, type_name));
  *out = *r;
  return base::Ok();
}

Fields::Fields(const Value& v, std::string_view record, const DecodeOptions& opts)
    : record_(record), opts_(opts) {
  if (v.IsObject()) {
    obj_ = &v.object();
    used_.assign(obj_->size(), false);
  } else if (!v.IsNull()) {
    status_ = base::Fail(TypeError(v, record));
  }
}

const Value* Fields::Match(std::string_view key) {
  if (!obj_) return nullptr;
  const auto& ms = obj_->members();
  const Value* found = nullptr;
  for (size_t i = 0; i < ms.size(); i++) {
    if (ms[i].key == key || (opts_.fold_case && EqualFoldAscii(ms[i].key, key))) {
      used_[i] = true;
      found = &ms[i].value;
    }
  }
  return found;
}

const Value* Fields::Get(std::string_view key) { return status_ ? Match(key) : nullptr; }

void Fields::Note(std::string_view key, base::Status st) {
  if (st || !status_) return;
  status_ = base::Fail(Replace(std::move(st).error(), fmt::format("{}.{}", record_, key), true));
}

base::Status Fields::Finish() {
  if (!status_) return status_;
  if (opts_.refuse_unknown && obj_) {
    const auto& ms = obj_->members();
    for (size_t i = 0; i < ms.size(); i++) {
      if (!used_[i]) return base::Fail(fmt::format("json: unknown field \"{}\"", ms[i].key), base::kInvalid);
    }
  }
  return base::Ok();
}

}  // namespace json
