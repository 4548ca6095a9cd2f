// The rules a declared service must meet, and the name forms of services,
// ops and service powers:
//   service name: ^[a-z][a-z0-9-]{1,30}[a-z0-9]$ and not reserved;
//   op name:      ^[a-zA-Z][a-zA-Z0-9_.-]{0,63}$;
//   argument name: 1 to 64 bytes;
//   service power: "service:" and a service name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/apps/declaration/declaration.h"

namespace fernwick::pageapps {

inline constexpr size_t kMaxSummaryRunes = 200;
inline constexpr size_t kMaxLabelRunes = 120;
inline constexpr size_t kMaxOps = 64;

bool ServiceNameForm(std::string_view name);
bool ReservedServiceName(std::string_view name);
bool OpNameForm(std::string_view name);
bool ValidServicePower(std::string_view power);

// Tab, line feed and carriage return become spaces, other hidden characters
// go, runs of white space become one space and the ends are trimmed; then at
// most `most` code points are kept, white space at their end trimmed.
std::string CleanText(std::string_view text, size_t most);

// Checks s in place and makes its corrections: the summary and labels
// cleaned (an empty label becomes the op name), call time limits of 0 or
// less made 60 s and above 15 minutes made 15 minutes, the idle time made 0
// when negative, 5 s when below, and at most an hour. False when the service
// is refused: a bad or reserved name, no ops or more than 64, a bad op name,
// an argument name outside 1 to 64 bytes, an unknown argument type, or a
// negative maxLength or maxItems.
bool CheckService(ServiceSpec& s);

}  // namespace fernwick::pageapps
