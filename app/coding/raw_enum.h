// Enumerations with text raw values: each case has one fixed text, the
// enumeration lists its cases in declared order, and a text names a case only
// when it equals that case's raw value exactly (case-sensitive, untrimmed).
//
// An enumeration E takes part by declaring, in its own namespace (found by
// argument-dependent lookup), the table of its cases in declared order:
//   std::span<const coding::RawCase<E>> RawCases(E);
// (the argument only selects the table). RawValue, FromRaw and AllCases then
// work for E, and the coders write E as its raw value and read it back from
// one, failing for any other text.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fernwick::app::coding {

template <class E>
struct RawCase {
  E value;
  std::string_view raw;
};

template <class E>
concept RawEnum = std::is_enum_v<E> && requires(E e) {
  { RawCases(e) } -> std::convertible_to<std::span<const RawCase<E>>>;
};

// The raw value of e (empty for a value outside the declared cases).
template <RawEnum E>
std::string_view RawValue(E e) {
  for (const RawCase<E>& c : RawCases(e)) {
    if (c.value == e) return c.raw;
  }
  return {};
}

// The case whose raw value is exactly text, or nothing.
template <RawEnum E>
std::optional<E> FromRaw(std::string_view text) {
  for (const RawCase<E>& c : RawCases(E{})) {
    if (c.raw == text) return c.value;
  }
  return std::nullopt;
}

// Every case once, in declared order.
template <RawEnum E>
std::vector<E> AllCases() {
  std::vector<E> out;
  for (const RawCase<E>& c : RawCases(E{})) out.push_back(c.value);
  return out;
}

}  // namespace fernwick::app::coding
