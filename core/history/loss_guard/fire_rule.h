// The fire rule: whether a write that the comparison judged raises a
// data-loss event.
//
// Rules are tried in a fixed order and the first that applies decides: no
// event for an empty island before; an event when the island after could not
// be read; a writer that proved it read the current data fires only on a
// near-total wipe; outside writes fire on any destruction (and on edits while
// the person's work is unconfirmed); background saves on any destruction; any
// save on two removed items, an item wipe, a huge wipe, a large share of
// destroyed texts or of placeholder resets, or every text of a small page.
#pragma once

#include <string_view>

#include "core/data/values/value.h"
#include "core/history/loss_guard/destruction.h"

namespace fernwick::dataguard {

// The provenances of a write.
inline constexpr std::string_view kUIGestured = "ui-gestured";
inline constexpr std::string_view kUIBackground = "ui-background";
inline constexpr std::string_view kUIUnknown = "ui-unknown";
inline constexpr std::string_view kExternal = "external";

// Whether the write raises a data-loss event. before/after are the islands
// (absent: missing or null), d is ClassifyDestruction(before, after).
bool ShouldFire(std::string_view provenance, bool unconfirmed_work, const dataapi::Value& before,
                const dataapi::Value& after, const Destruction& d, bool proven_reader);

}  // namespace fernwick::dataguard
