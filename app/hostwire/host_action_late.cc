// The tables of an action's late cases, from kLateFrom on
// (host_action_cases.h).
#include "app/hostwire/host_action_cases.h"

namespace fernwick::app::hostwire::cases {
namespace {

using Late = decltype(TablesOf<kLateFrom>(std::make_index_sequence<std::variant_size_v<Case> - kLateFrom>()));

}  // namespace

Case PlaceLate(size_t index, void* c) { return Late::kPlace[index - kLateFrom](c); }
Case CopyLate(const Case& c) { return Late::kCopy[c.index() - kLateFrom](c); }
Case MoveLate(Case& c) { return Late::kMove[c.index() - kLateFrom](c); }

}  // namespace fernwick::app::hostwire::cases
