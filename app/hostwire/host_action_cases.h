// The tables that make an action's case from a case, a copy or a move, for
// host_action_make.cc. Making a case costs the compiler in proportion to
// its position among the cases (the variant nests one level per case), so
// the cases are split at kLateFrom into two units of about the same cost,
// host_action_early.cc and host_action_late.cc; within each, the three
// tables share that nesting, as they all make a case from a moved value.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire::cases {

using Case = HostAction::Case;

inline constexpr size_t kLateFrom = 60;

// The case of position index, at c, moved into a new value.
Case PlaceEarly(size_t index, void* c);
Case PlaceLate(size_t index, void* c);
// A copy of c's case.
Case CopyEarly(const Case& c);
Case CopyLate(const Case& c);
// c's case moved into a new value; c keeps its case, moved from.
Case MoveEarly(Case& c);
Case MoveLate(Case& c);

template <size_t I>
using At = std::variant_alternative_t<I, Case>;

// The three tables for the cases First, First + 1, ..., at the position of
// the case less First. A copy is made first and then moved in, so that it
// takes the same templates as the other two.
template <size_t First, size_t... I>
struct Tables {
  static constexpr std::array kPlace{+[](void* c) {
    return Case(std::in_place_index<First + I>, std::move(*static_cast<At<First + I>*>(c)));
  }...};
  static constexpr std::array kCopy{+[](const Case& c) {
    return Case(std::in_place_index<First + I>, At<First + I>(*std::get_if<First + I>(&c)));
  }...};
  static constexpr std::array kMove{
      +[](Case& c) { return Case(std::in_place_index<First + I>, std::move(*std::get_if<First + I>(&c))); }...};
};

template <size_t First, size_t... I>
Tables<First, I...> TablesOf(std::index_sequence<I...>);

}  // namespace fernwick::app::hostwire::cases
