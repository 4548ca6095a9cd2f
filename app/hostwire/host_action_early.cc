// The tables of an action's early cases, those before kLateFrom
// (host_action_cases.h).
#include "app/hostwire/host_action_cases.h"

namespace fernwick::app::hostwire::cases {
namespace {

using Early = decltype(TablesOf<0>(std::make_index_sequence<kLateFrom>()));

}  // namespace

Case PlaceEarly(size_t index, void* c) { return Early::kPlace[index](c); }
Case CopyEarly(const Case& c) { return Early::kCopy[c.index()](c); }
Case MoveEarly(Case& c) { return Early::kMove[c.index()](c); }

}  // namespace fernwick::app::hostwire::cases
