// Whole JSON documents for the desktop app's values: text in, a decoded
// value out (decode.h), and a value out as compact JSON text (encode.h).
#pragma once

#include <string>
#include <string_view>

#include "app/coding/decode.h"
#include "app/coding/encode.h"
#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::coding {

// Parses text as one JSON document. Text that is not one well-formed JSON
// value (bytes that are not UTF-8 included) fails as data corrupted at the
// top level.
base::Result<json::Value> ParseDocument(std::string_view text);

// The JSON value as compact text, members in their stored order, no HTML
// escaping.
std::string WriteDocument(const json::Value& v);

// Reads text as one T.
template <class T>
base::Result<T> DecodeDocument(std::string_view text) {
  auto v = ParseDocument(text);
  if (!v) return std::unexpected(std::move(v).error());
  return Decode<T>(*v, Path());
}

// Writes v as one JSON document.
template <class T>
std::string EncodeDocument(const T& v) {
  return WriteDocument(Encode(v));
}

}  // namespace fernwick::app::coding
