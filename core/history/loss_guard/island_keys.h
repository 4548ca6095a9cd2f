// The fixed names of a data island's shape (island.h describes the island):
// the key its data sits under and the "@form" of an island in stored form.
#pragma once

#include <string_view>

namespace fernwick::dataguard {

// The island's data key and the value of its "@form" member.
inline constexpr std::string_view kIslandDataKey = "api";
inline constexpr std::string_view kStoredForm = "stored";

}  // namespace fernwick::dataguard
