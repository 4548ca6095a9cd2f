// ScanTopLevel: checks JSON text exactly as Read does (the same grammar,
// limits and error texts) without building any value, and hands each
// member of a top-level object to a callback as it stands in the text.
// Nothing is allocated: for a caller that needs a few members of a small
// object many times over (a stream of messages), where Read's tree costs
// more than the reading.
//
// Members come in text order, a repeated key each time it appears (Read
// keeps the key's first place with its last value). Keys and string values
// are given as written; `plain` tells that the bytes between the quotes are
// the decoded string (no escapes, no bytes the options would replace), and
// DecodeStringToken decodes the others.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "lib/base/error.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace json {

struct ScannedMember {
  std::string_view key;  // between the quotes, as written
  bool key_plain = true;
  Kind kind = Kind::kNull;
  std::string_view value;  // the value's text (a string with its quotes)
  bool value_plain = true;  // for strings: the text between the quotes is the string
};

namespace detail {
using MemberFn = void (*)(void* visit, const ScannedMember& m);
base::Result<Kind> ScanTopLevel(std::string_view text, const ReadOptions& opts, MemberFn fn, void* visit);
}  // namespace detail

// Checks text as Read(text, opts) would; the kind of its value. When it is
// an object, visit(const ScannedMember&) runs for each member in order
// (also when a later byte makes the text fail).
template <typename F>
base::Result<Kind> ScanTopLevel(std::string_view text, F&& visit, const ReadOptions& opts = {}) {
  using Fn = std::remove_reference_t<F>;
  return detail::ScanTopLevel(
      text, opts, [](void* f, const ScannedMember& m) { (*static_cast<Fn*>(f))(m); },
      const_cast<void*>(static_cast<const void*>(&visit)));
}

// The string a string token (quotes included) of scanned text stands for.
base::Result<std::string> DecodeStringToken(std::string_view token, const ReadOptions& opts = {});

}  // namespace json
