// Strict decoding of JSON values into the desktop app's plain values.
//
// Unlike a lenient reader, keys match exactly; a required key that is
// missing fails with key not found, a null where a value is required with
// value not found, a value of another JSON type with type mismatch; a whole
// number must be written as an integer within the signed 64-bit range and a
// boolean as true or false. An optional member is absent when its key is
// missing or null, but a present value must still decode. Keys a record
// does not know are ignored at every depth. One failing element fails its
// list, and with it everything that contains it. Failures name their kind
// and path (failure.h).
//
// Decode<T> handles text (std::string), whole numbers (int64_t), booleans,
// lists (std::vector), maps keyed by text (std::map<std::string, U>),
// raw-value enumerations (raw_enum.h), dates (base::SysTime, by the rule of
// date.h) and records (field.h).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/coding/date.h"
#include "app/coding/failure.h"
#include "app/coding/field.h"
#include "app/coding/path.h"
#include "app/coding/raw_enum.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::coding {

template <class T>
base::Result<T> Decode(const json::Value& v, const Path& at);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class U>
struct IsTextMap<std::map<std::string, U>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

// What a value of T is called in failure texts: "text", "a whole number", ...
template <class T>
std::string_view Expected() {
  if constexpr (std::is_same_v<T, std::string>) return "text";
  else if constexpr (std::is_same_v<T, int64_t>) return "a whole number";
  else if constexpr (std::is_same_v<T, bool>) return "true or false";
  else if constexpr (IsVector<T>::value) return "a list";
  else if constexpr (RawEnum<T>) return "text";
  else if constexpr (std::is_same_v<T, base::SysTime>) return "a date";
  else return "an object";
}

// A type mismatch at `at`: "expected <what>, found <kind of v>".
base::Error Mismatch(std::string_view what, const json::Value& v, const Path& at);

base::Result<std::string> DecodeText(const json::Value& v, const Path& at);
base::Result<int64_t> DecodeInt(const json::Value& v, const Path& at);
base::Result<bool> DecodeBool(const json::Value& v, const Path& at);
// The failure for a text that names no case of an enumeration.
base::Error NoSuchCase(std::string_view text, const Path& at);

}  // namespace detail

// The object v holds; a type mismatch when v is another JSON type and value
// not found when it is null.
base::Result<const json::Object*> DecodeObject(const json::Value& v, const Path& at);

// The value under key of o, decoded; key not found when the key is missing.
template <class T>
base::Result<T> Required(const json::Object& o, std::string_view key, const Path& at) {
  Path here(at, key);
  const json::Value* v = o.Find(key);
  if (v == nullptr) return Fail(Failure::kKeyNotFound, here, fmt::format("no value for key \"{}\"", key));
  return Decode<T>(*v, here);
}

// The value under key of o, decoded; absent when the key is missing or null.
template <class T>
base::Result<std::optional<T>> Optional(const json::Object& o, std::string_view key, const Path& at) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return std::optional<T>();
  Path here(at, key);
  auto r = Decode<T>(*v, here);
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

// The position in `cases` of the one case key that o holds, for an
// enumeration whose cases carry values and are written as an object with one
// key naming the case. Keys that name no case are ignored. When o holds none
// or several of the case keys: a type mismatch whose description is
// "Invalid number of keys found, expected one.".
base::Result<size_t> OneCaseKey(const json::Object& o, std::span<const std::string_view> cases,
                                const Path& at);

// Reads the fields of a record T from the object v, in list order.
template <class T, class... F>
base::Result<T> DecodeRecord(const json::Value& v, const Path& at, const std::tuple<F...>& fields) {
  auto object = DecodeObject(v, at);
  if (!object) return std::unexpected(std::move(object).error());
  const json::Object& o = **object;
  T out{};
  std::optional<base::Error> failed;
  auto read = [&](const auto& field) {
    using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
    if constexpr (ReadsDefault<std::remove_cvref_t<decltype(field)>>::value) {
      static_assert(!detail::IsOptional<Member>::value, "a DefaultField holds a plain member");
      auto r = Optional<Member>(o, field.key, at);
      if (!r) {
        failed = std::move(r).error();
        return false;
      }
      out.*(field.member) = r->has_value() ? std::move(**r) : Member{};
    } else if constexpr (detail::IsOptional<Member>::value) {
      auto r = Optional<typename Member::value_type>(o, field.key, at);
      if (!r) {
        failed = std::move(r).error();
        return false;
      }
      out.*(field.member) = std::move(*r);
    } else {
      auto r = Required<Member>(o, field.key, at);
      if (!r) {
        failed = std::move(r).error();
        return false;
      }
      out.*(field.member) = std::move(*r);
    }
    return true;
  };
  std::apply([&](const auto&... f) { (read(f) && ...); }, fields);
  if (failed) return std::unexpected(std::move(*failed));
  return out;
}

template <class T>
base::Result<T> Decode(const json::Value& v, const Path& at) {
  if (v.IsNull()) {
    return Fail(Failure::kValueNotFound, at, fmt::format("expected {}, found null", detail::Expected<T>()));
  }
  if constexpr (std::is_same_v<T, std::string>) {
    return detail::DecodeText(v, at);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return detail::DecodeInt(v, at);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::DecodeBool(v, at);
  } else if constexpr (std::is_same_v<T, base::SysTime>) {
    return DecodeDate(v, at);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!v.IsArray()) return std::unexpected(detail::Mismatch("a list", v, at));
    T out;
    out.reserve(v.array().size());
    for (size_t i = 0; i < v.array().size(); ++i) {
      Path here(at, i);
      auto r = Decode<typename T::value_type>(v.array()[i], here);
      if (!r) return std::unexpected(std::move(r).error());
      out.push_back(std::move(*r));
    }
    return out;
  } else if constexpr (detail::IsTextMap<T>::value) {
    auto object = DecodeObject(v, at);
    if (!object) return std::unexpected(std::move(object).error());
    T out;
    for (const json::Member& m : **object) {
      Path here(at, m.key);
      auto r = Decode<typename T::mapped_type>(m.value, here);
      if (!r) return std::unexpected(std::move(r).error());
      out.emplace(m.key, std::move(*r));
    }
    return out;
  } else if constexpr (RawEnum<T>) {
    auto text = detail::DecodeText(v, at);
    if (!text) return std::unexpected(std::move(text).error());
    std::optional<T> e = FromRaw<T>(*text);
    if (!e) return std::unexpected(detail::NoSuchCase(*text, at));
    return *e;
  } else {
    static_assert(Record<T>, "Decode: no JSON form for this type");
    return T::FromJSON(v, at);
  }
}

}  // namespace fernwick::app::coding
