// Encoding of the desktop app's plain values as JSON values: text as
// strings, whole numbers as exact integers, booleans, lists as arrays, maps
// as objects, raw-value enumerations as their raw value, dates as UTC text
// with three fraction digits (date.h), records through their own ToJSON
// (field.h). A record's fields are written in list order; an absent
// optional field is left out, unless its entry is a NullField, which writes
// it as null.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/coding/date.h"
#include "app/coding/field.h"
#include "app/coding/raw_enum.h"
#include "lib/json/value.h"

namespace fernwick::app::coding {

template <class U>
json::Value EncodeContainer(const std::vector<U>& list);
template <class U>
json::Value EncodeContainer(const std::map<std::string, U>& map);

template <class T>
json::Value Encode(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return json::Value(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return json::Value(static_cast<long long>(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return json::Value(v);
  } else if constexpr (RawEnum<T>) {
    return json::Value(std::string(RawValue(v)));
  } else if constexpr (std::is_same_v<T, base::SysTime>) {
    return json::Value(WriteDate(v));
  } else if constexpr (Record<T>) {
    return v.ToJSON();
  } else {
    return EncodeContainer(v);
  }
}

template <class U>
json::Value EncodeContainer(const std::vector<U>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const U& e : list) out.push_back(Encode(e));
  return json::Value(std::move(out));
}

template <class U>
json::Value EncodeContainer(const std::map<std::string, U>& map) {
  json::Object out;
  out.Reserve(map.size());
  for (const auto& [k, e] : map) out.Set(k, Encode(e));
  return json::Value(std::move(out));
}

// Writes the fields of a record in list order.
template <class T, class... F>
json::Value EncodeRecord(const T& v, const std::tuple<F...>& fields) {
  json::Object out;
  out.Reserve(sizeof...(F));
  auto write = [&](const auto& field) {
    const auto& member = v.*(field.member);
    using Member = std::remove_cvref_t<decltype(member)>;
    if constexpr (requires { typename Member::value_type; member.has_value(); }) {
      if (member.has_value()) {
        out.Set(std::string(field.key), Encode(*member));
      } else if constexpr (WritesNull<std::remove_cvref_t<decltype(field)>>::value) {
        out.Set(std::string(field.key), json::Value());
      }
    } else {
      static_assert(!WritesNull<std::remove_cvref_t<decltype(field)>>::value, "a NullField needs an optional member");
      out.Set(std::string(field.key), Encode(member));
    }
  };
  std::apply([&](const auto&... f) { (write(f), ...); }, fields);
  return json::Value(std::move(out));
}

}  // namespace fernwick::app::coding
