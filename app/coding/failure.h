// How the desktop app's strict JSON decoding fails.
//
// Every failure is a base::Error whose code names its kind and whose text is
//   coding: <kind> at <path>: <description>
// e.g. "coding: key not found at codeChange.held: no value for key \"held\"".
// The four kinds: a required key is missing (key not found), a required value
// is null (value not found), a value has another JSON type (type mismatch),
// and a value is malformed or does not fit (data corrupted: bad JSON text, a
// number that is no whole number in the signed 64-bit range, a text that
// names no case of an enumeration).
#pragma once

#include <optional>
#include <string_view>

#include "app/coding/path.h"
#include "lib/base/error.h"

namespace fernwick::app::coding {

enum class Failure { kKeyNotFound, kValueNotFound, kTypeMismatch, kDataCorrupted };

// The error codes of the four kinds.
inline constexpr std::string_view kKeyNotFound = "key_not_found";
inline constexpr std::string_view kValueNotFound = "value_not_found";
inline constexpr std::string_view kTypeMismatch = "type_mismatch";
inline constexpr std::string_view kDataCorrupted = "data_corrupted";

// The words of a kind as the error text writes them ("key not found", ...).
std::string_view FailureWords(Failure f);

// The error of kind f at path with the given description.
base::Error MakeFailure(Failure f, const Path& at, std::string_view description);
inline std::unexpected<base::Error> Fail(Failure f, const Path& at, std::string_view description) {
  return std::unexpected<base::Error>(MakeFailure(f, at, description));
}

// The kind of a decoding error, or nothing for an error of another kind.
std::optional<Failure> FailureOf(const base::Error& e);

}  // namespace fernwick::app::coding
