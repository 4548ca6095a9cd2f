// Classes of actions: what an action asks for, on the scale that also names
// its caller. 1 ordinary, 2 takes something away, 3 grants power; 0 for a
// type the shell core does not know. Switches are classed by their "on".
#pragma once

#include <span>
#include <string_view>

namespace fernwick::appcore {

inline constexpr int kClassUnknown = 0;
inline constexpr int kClassOrdinary = 1;
inline constexpr int kClassTakesAway = 2;
inline constexpr int kClassGrants = 3;

// The class of an action of type with its raw JSON arguments. Turning a
// folder's sync, an app's AI asks or the apps' danger switch off takes
// something away, and so does turning sharing on; arguments that cannot be
// read keep the table's class.
int ClassOf(std::string_view type, std::string_view args);
// Every action type the shell core knows, in ascending byte order.
std::span<const std::string_view> ActionTypes();

}  // namespace fernwick::appcore
