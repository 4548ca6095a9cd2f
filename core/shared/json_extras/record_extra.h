// Extra fields of a JSON record: split them off on decoding, join them back
// on encoding.
//
// Extra fields are the members of a record's JSON object that the record's
// field decoder does not take, held by key (ascending byte order) with their
// values as they were read; numbers keep their exact text. No extra fields is
// an empty map.
//
// Whether a record knows a key is asked of its field decoder itself: the key
// is offered alone (with a null value) under DecodeOptions::refuse_unknown,
// and it is known unless the decoder answers `json: unknown field`.
// REQUIRES of a field decoder: one json::Fields walk that names every field
// of the record (fields of an embedded record listed in the same walk, not
// decoded by a second walk over the same object) and passes the options on;
// a decoder that ignores refuse_unknown makes every key known, so no extra
// fields are kept. A FromJson that itself calls SplitValue must pass its
// plain field decoder, never itself. A record that
// keeps its own extra fields one level down writes it apart from FromJson:
//
//   base::Status DecodeGrantFields(const json::Value& v, Grant* g,
//                                  const json::DecodeOptions& o);  // Fields walk
//   base::Status FromJson(const json::Value& v, Grant* g, const json::DecodeOptions& o) {
//     g->extra = TRY(jsonkeep::SplitValue(v, g, DecodeGrantFields, o));
//     return base::Ok();
//   }
//   json::Value ToJson(const Grant& g) {
//     json::Record r; r("id", g.id)...;
//     return jsonkeep::JoinValue(r.Take(), g.extra, DecodeGrantFields);
//   }
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/encode.h"
#include "lib/json/value.h"

namespace fernwick::jsonkeep {

// Extra fields by key.
using Extra = std::map<std::string, json::Value>;

// Decodes a record's own fields from a JSON value, honouring the options.
template <typename T>
using FieldDecoder = base::Status (*)(const json::Value&, T*, const json::DecodeOptions&);

// The error for a record or file that is not a JSON object where one is needed.
base::Error NotAnObjectError();
// True when a decoder failure is the refusal of an unknown member.
bool IsUnknownFieldError(const base::Error& e);
// The object with its members in ascending byte order of their keys (one
// level only: nested values keep their order). Other values are returned
// unchanged.
json::Value SortTopLevel(json::Value v);

namespace detail {
template <typename T>
base::Status AdlFromJson(const json::Value& v, T* t, const json::DecodeOptions& o) {
  return FromJson(v, t, o);
}
template <typename T>
FieldDecoder<T> OrDefault(FieldDecoder<T> decode) {
  return decode ? decode : &AdlFromJson<T>;
}
}  // namespace detail

// True when the record's field decoder takes the key (null: the record's
// FromJson).
template <typename T>
bool IsKnownKey(std::string_view key, FieldDecoder<T> decode = nullptr,
                const json::DecodeOptions& opts = {}) {
  json::Value probe = json::Value::MakeObject();
  probe.Set(std::string(key), json::Value());
  json::DecodeOptions o = opts;
  o.refuse_unknown = true;
  T scratch{};
  base::Status st = detail::OrDefault(decode)(probe, &scratch, o);
  return st.has_value() || !IsUnknownFieldError(st.error());
}

// Decodes v into *record and returns v's members that the record does not
// know. v must be an object (or null, which decodes to nothing).
template <typename T>
base::Result<Extra> SplitValue(const json::Value& v, T* record, FieldDecoder<T> decode = nullptr,
                               const json::DecodeOptions& opts = {}) {
  if (!v.IsObject() && !v.IsNull()) return base::Fail(json::TypeError(v, "object"));
  TRY(detail::OrDefault(decode)(v, record, opts));
  Extra extra;
  if (v.IsNull()) return extra;
  for (const json::Member& m : v.object()) {
    if (!IsKnownKey(m.key, decode, opts)) extra[m.key] = m.value;
  }
  return extra;
}

// The record's encoding with the extra fields whose keys it does not know
// (and does not itself write) added, top-level keys then sorted. Without
// extra fields, or when the encoding is no object, the encoding is returned
// as it is.
template <typename T>
json::Value JoinValue(json::Value encoded, const Extra& extra, FieldDecoder<T> decode = nullptr) {
  if (extra.empty() || !encoded.IsObject()) return encoded;
  json::Object& obj = encoded.object();
  for (const auto& [key, value] : extra) {
    if (obj.Contains(key) || IsKnownKey(key, decode)) continue;
    obj.Set(key, value);
  }
  return SortTopLevel(std::move(encoded));
}

}  // namespace fernwick::jsonkeep
