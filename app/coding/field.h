// The record protocol of the desktop app's JSON coding.
//
// A record type T is coded field by field from a list of Field entries that
// name each JSON key and the member it holds, in the record's declared order
// (decoding reads them in that order, so the first failure in that order is
// the one reported; encoding writes them in that order). A member of type
// std::optional<U> is optional: a missing key or null reads as absent and
// an absent value is left out when written; every other member is required.
// A NullField entry is read like a Field, but its absent optional member is
// written as null, so that its key is always there.
//
// A DefaultField entry holds a plain member that is read like an optional
// one: a missing key or null gives the member's empty value (a present value
// must still decode), and it is always written.
//
// A record type offers
//   static base::Result<T> FromJSON(const json::Value& v, const coding::Path& at);
//   json::Value ToJSON() const;
// usually by handing its field list to DecodeRecord and EncodeRecord.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::coding {

// One field of a record: its JSON key and the member that holds it.
template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
};

// One optional field of a record whose absent value is written as null.
template <class T, class M>
struct NullField {
  std::string_view key;
  M T::*member;
};

// One field whose missing or null value reads as the member's empty value.
template <class T, class M>
struct DefaultField {
  std::string_view key;
  M T::*member;
};

template <class F>
struct ReadsDefault : std::false_type {};
template <class T, class M>
struct ReadsDefault<DefaultField<T, M>> : std::true_type {};

template <class F>
struct WritesNull : std::false_type {};
template <class T, class M>
struct WritesNull<NullField<T, M>> : std::true_type {};

template <class T>
concept Record = requires(const T& t, const json::Value& v, const Path& at) {
  { T::FromJSON(v, at) } -> std::same_as<base::Result<T>>;
  { t.ToJSON() } -> std::same_as<json::Value>;
};

}  // namespace fernwick::app::coding
