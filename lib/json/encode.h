// Typed encoding: C++ records into JSON values, the way Go's json.Marshal
// writes a struct: fields in declaration order, "omitempty" leaving out
// false, 0, "", absent optionals and empty lists and maps.
//
//   json::Value ToJson(const Settings& s) {
//     json::Record r;
//     r("name", s.name)("port", s.port, json::kOmitEmpty)("tags", s.tags);
//     return r.Take();
//   }
//
// Encode(x) gives the Value of bool, integers (exact text), float/double,
// strings, json::Value/Object, std::vector<T> (an empty vector is [] here;
// Go's nil slice has no C++ counterpart), std::map / std::unordered_map with
// string keys (members in ascending byte order of the keys, as Go writes
// maps), std::optional<T> (absent is null), and every record type with a
// ToJson(const T&) found by argument-dependent lookup.
#pragma once

#include <algorithm>
#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/json/value.h"

namespace json {

// Field flag: leave the field out when its value is empty.
enum FieldFlag { kAlways = 0, kOmitEmpty = 1 };

inline Value Encode(bool b) { return Value(b); }
template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool>)
Value Encode(T i) {
  if constexpr (std::is_signed_v<T>) return Value(Number::FromInt(i));
  else return Value(Number::FromUint(i));
}
inline Value Encode(double d) { return Value(d); }
inline Value Encode(float f) { return Value(static_cast<double>(f)); }
inline Value Encode(const std::string& s) { return Value(s); }
inline Value Encode(std::string_view s) { return Value(s); }
inline Value Encode(const char* s) { return Value(s); }
inline Value Encode(const Value& v) { return v; }
inline Value Encode(const Object& o) { return Value(o); }

template <typename T>
Value Encode(const std::optional<T>& o);
template <typename T>
Value Encode(const std::vector<T>& v);
template <typename T>
Value Encode(const std::map<std::string, T>& m);
template <typename T>
Value Encode(const std::unordered_map<std::string, T>& m);

// Records: any T with ToJson(const T&) -> Value.
template <typename T>
  requires requires(const T& t) {
    { ToJson(t) } -> std::same_as<Value>;
  }
Value Encode(const T& t) {
  return ToJson(t);
}

// True when Go's omitempty would leave the value out.
inline bool IsEmpty(bool b) { return !b; }
template <typename T>
  requires std::is_arithmetic_v<T>
bool IsEmpty(const T& x) {
  return x == 0;
}
inline bool IsEmpty(const std::string& s) { return s.empty(); }
inline bool IsEmpty(std::string_view s) { return s.empty(); }
template <typename T>
bool IsEmpty(const std::optional<T>& o) {
  return !o.has_value();
}
template <typename T>
bool IsEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <typename K, typename T>
bool IsEmpty(const std::map<K, T>& m) {
  return m.empty();
}
template <typename K, typename T>
bool IsEmpty(const std::unordered_map<K, T>& m) {
  return m.empty();
}
// A Value is empty when null, false, 0, "", [] or {}.
bool IsEmpty(const Value& v);
// Records are never empty (as Go never omits a struct).
template <typename T>
bool IsEmpty(const T&) {
  return false;
}

// Builds one JSON object from a record's fields in the order given.
class Record {
 public:
  Record() : v_(Value::MakeObject()) {}

  // Adds key with the encoded x, unless flag is kOmitEmpty and x is empty.
  template <typename T>
  Record& operator()(std::string key, const T& x, FieldFlag flag = kAlways) {
    if (flag == kOmitEmpty && IsEmpty(x)) return *this;
    v_.object().Set(std::move(key), Encode(x));
    return *this;
  }
  // Adds a ready value.
  Record& Raw(std::string key, Value v) {
    v_.object().Set(std::move(key), std::move(v));
    return *this;
  }
  // The object built so far.
  Value Take() { return std::move(v_); }

 private:
  Value v_;
};

// ---- template definitions ----

template <typename T>
Value Encode(const std::optional<T>& o) {
  if (!o) return Value();
  return Encode(*o);
}

template <typename T>
Value Encode(const std::vector<T>& v) {
  Array a;
  a.reserve(v.size());
  for (const T& x : v) a.push_back(Encode(x));
  return Value(std::move(a));
}

template <typename T>
Value Encode(const std::map<std::string, T>& m) {
  Object o;
  o.Reserve(m.size());
  for (const auto& [k, x] : m) o.Set(k, Encode(x));
  return Value(std::move(o));
}

template <typename T>
Value Encode(const std::unordered_map<std::string, T>& m) {
  std::vector<const std::pair<const std::string, T>*> items;
  items.reserve(m.size());
  for (const auto& kv : m) items.push_back(&kv);
  std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
  Object o;
  o.Reserve(m.size());
  for (const auto* kv : items) o.Set(kv->first, Encode(kv->second));
  return Value(std::move(o));
}

}  // namespace json
