// Typed decoding: JSON values into C++ records, the way Go's json.Unmarshal
// fills a struct.
//
// A record's decoder is a short field list:
//
//   base::Status FromJson(const json::Value& v, Settings* s,
//                         const json::DecodeOptions& o = {}) {
//     json::Fields f(v, "Settings", o);
//     f("name", &s->name)("port", &s->port)("tags", &s->tags);
//     return f.Finish();
//   }
//
// Rules (as Go's decoder): a key absent from the object leaves the field as it
// was; a JSON null leaves a field as it was, except that it empties an
// std::optional; a member matches a field by exact key or, with fold_case,
// by key equal under ASCII case folding (the last matching member wins);
// with refuse_unknown, a member that no field matched fails Finish with
// `json: unknown field "x"`. Type errors read
// "json: cannot unmarshal string into Settings.port of type int".
//
// Decode(const Value&, T*) is provided for bool, integers (range-checked,
// exact: 1.5 and 1e3 are refused), float/double, std::string, json::Value,
// json::Object, std::vector<T>, std::map / std::unordered_map with string
// keys, std::optional<T>,
// and for every record type with a FromJson(const Value&, T*, const
// DecodeOptions&) found by argument-dependent lookup.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace json {

struct DecodeOptions {
  // Fail on object members that match no field (Go's DisallowUnknownFields).
  bool refuse_unknown = false;
  // Match keys to fields ignoring ASCII letter case when no exact key exists.
  bool fold_case = true;
};

// Error texts of decoding: "json: cannot unmarshal <kind> into <where> of
// type <type>". where is empty for a top-level value ("into Go value").
base::Error TypeError(const Value& v, std::string_view type_name);

base::Status Decode(const Value& v, bool* out, const DecodeOptions& o = {});
base::Status Decode(const Value& v, double* out, const DecodeOptions& o = {});
base::Status Decode(const Value& v, float* out, const DecodeOptions& o = {});
base::Status Decode(const Value& v, std::string* out, const DecodeOptions& o = {});
base::Status Decode(const Value& v, Value* out, const DecodeOptions& o = {});
base::Status Decode(const Value& v, Object* out, const DecodeOptions& o = {});
base::Status DecodeInt64(const Value& v, int64_t* out, int64_t lo, int64_t hi,
                         std::string_view type_name);
base::Status DecodeUint64(const Value& v, uint64_t* out, uint64_t hi, std::string_view type_name);

// Short type names used in errors ("int", "uint8", "string", ...).
template <typename T>
std::string_view TypeName() {
  if constexpr (std::same_as<T, bool>) return "bool";
  else if constexpr (std::same_as<T, int8_t>) return "int8";
  else if constexpr (std::same_as<T, int16_t>) return "int16";
  else if constexpr (std::same_as<T, int32_t>) return "int";
  else if constexpr (std::same_as<T, int64_t> || std::same_as<T, long long>) return "int64";
  else if constexpr (std::same_as<T, uint8_t>) return "uint8";
  else if constexpr (std::same_as<T, uint16_t>) return "uint16";
  else if constexpr (std::same_as<T, uint32_t>) return "uint32";
  else if constexpr (std::same_as<T, uint64_t> || std::same_as<T, unsigned long long>) return "uint64";
  else if constexpr (std::floating_point<T>) return "float64";
  else if constexpr (std::same_as<T, std::string>) return "string";
  else return "value";
}

template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool>)
base::Status Decode(const Value& v, T* out, const DecodeOptions& = {}) {
  if constexpr (std::is_signed_v<T>) {
    int64_t x = 0;
    TRY(DecodeInt64(v, &x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                    TypeName<T>()));
    if (!v.IsNull()) *out = static_cast<T>(x);
  } else {
    uint64_t x = 0;
    TRY(DecodeUint64(v, &x, std::numeric_limits<T>::max(), TypeName<T>()));
    if (!v.IsNull()) *out = static_cast<T>(x);
  }
  return base::Ok();
}

template <typename T>
base::Status Decode(const Value& v, std::optional<T>* out, const DecodeOptions& o = {});
template <typename T>
base::Status Decode(const Value& v, std::vector<T>* out, const DecodeOptions& o = {});
template <typename T>
base::Status Decode(const Value& v, std::map<std::string, T>* out, const DecodeOptions& o = {});
template <typename T>
base::Status Decode(const Value& v, std::unordered_map<std::string, T>* out,
                    const DecodeOptions& o = {});

// Records: any T with FromJson(const Value&, T*, const DecodeOptions&).
template <typename T>
  requires requires(const Value& v, T* t, const DecodeOptions& o) {
    { FromJson(v, t, o) } -> std::same_as<base::Status>;
  }
base::Status Decode(const Value& v, T* out, const DecodeOptions& o = {}) {
  if (v.IsNull()) return base::Ok();
  return FromJson(v, out, o);
}

// Walks one JSON object for a record's fields (see the top of this file).
class Fields {
 public:
  // record names the C++ type in error texts ("Settings"). v and the text
  // record views must outlive the Fields.
  Fields(const Value& v, std::string_view record, const DecodeOptions& opts = {});

  // Decodes the member matching key into *out (left unchanged when absent).
  template <typename T>
  Fields& operator()(std::string_view key, T* out) {
    if (!status_) return *this;
    const Value* m = Match(key);
    if (m) Note(key, Decode(*m, out, opts_));
    return *this;
  }
  // The member matching key (marking it known), or nullptr; for fields that
  // need custom decoding.
  const Value* Get(std::string_view key);
  // Records a failure of a custom field (keeps the first failure).
  void Fail(std::string_view key, base::Error e) { Note(key, base::Fail(std::move(e))); }

  // The first error: the value was neither an object nor null, a field did
  // not decode, or (refuse_unknown) a member matched no field.
  base::Status Finish();

 private:
  const Value* Match(std::string_view key);
  void Note(std::string_view key, base::Status st);

  const Object* obj_ = nullptr;
  std::string_view record_;
  DecodeOptions opts_;
  std::vector<bool> used_;
  base::Status status_;
};

// ---- template definitions ----

template <typename T>
base::Status Decode(const Value& v, std::optional<T>* out, const DecodeOptions& o) {
  if (v.IsNull()) {
    out->reset();
    return base::Ok();
  }
  T x{};
  if (out->has_value()) x = **out;
  TRY(Decode(v, &x, o));
  *out = std::move(x);
  return base::Ok();
}

// Adds "[i]" or ".key" to the place named in a nested decoding error.
base::Error NestError(base::Error e, std::string_view step);

template <typename T>
base::Status Decode(const Value& v, std::vector<T>* out, const DecodeOptions& o) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsArray()) return base::Fail(TypeError(v, "array"));
  const Array& a = v.array();
  std::vector<T> res(a.size());
  for (size_t i = 0; i < a.size(); i++) {
    base::Status st = Decode(a[i], &res[i], o);
    if (!st) return base::Fail(NestError(std::move(st).error(), fmt::format("[{}]", i)));
  }
  *out = std::move(res);
  return base::Ok();
}

// Maps keep their entries and gain or replace those of the object (as Go
// decodes into a non-nil map).
template <typename M>
base::Status DecodeMap(const Value& v, M* out, const DecodeOptions& o) {
  if (v.IsNull()) return base::Ok();
  if (!v.IsObject()) return base::Fail(TypeError(v, "object"));
  for (const Member& m : v.object()) {
    typename M::mapped_type x{};
    auto it = out->find(m.key);
    if (it != out->end()) x = it->second;
    base::Status st = Decode(m.value, &x, o);
    if (!st) return base::Fail(NestError(std::move(st).error(), "." + m.key));
    (*out)[m.key] = std::move(x);
  }
  return base::Ok();
}

template <typename T>
base::Status Decode(const Value& v, std::map<std::string, T>* out, const DecodeOptions& o) {
  return DecodeMap(v, out, o);
}

template <typename T>
base::Status Decode(const Value& v, std::unordered_map<std::string, T>* out,
                    const DecodeOptions& o) {
  return DecodeMap(v, out, o);
}

}  // namespace json
