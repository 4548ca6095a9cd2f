// SampleReducer: the app's own model of what each HostAction does, applied
// to a sample snapshot, so that switches flip, lists gain and lose rows and
// waiting items go away in the screens as they do when the core performs
// the action.
//
// apply never fails and never refuses: an action that names something the
// snapshot does not have (a folder, app, program, tool or request id), a
// stale request revision or a missing precondition gives back the input
// unchanged, and so do the actions whose effect lies outside the snapshot
// (opening windows, revealing files, quitting). Lookups by id compare
// exactly and take the first match; removals keep the order of what is
// left; appends go at the end. apply never changes rev, epoch, host,
// hostCounts, moveFolders, moveBlockers.needsKey, isSample,
// recoveredChanges, newApp or notice.
//
// Pure functions of their arguments and the fixed sample data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/hostwire/host_action.h"
#include "app/model/host_snapshot.h"
#include "app/sample/sample_data.h"

namespace fernwick::app::preview::SampleReducer {

using hostwire::HostAction;

// What follows a served folder's name in its address: ".", the dashboard's
// loopback host name, ":1212".
inline constexpr std::string_view addressSuffix = sample::SampleData::addressSuffix;

// The snapshot after action.
model::HostSnapshot apply(const HostAction& action, model::HostSnapshot snapshot);

// A folder id for name that no folder of snapshot has: the name lower-cased
// with each space replaced by "-", else that base with "-2", "-3", ...
std::string newFolderID(std::string_view name, const model::HostSnapshot& snapshot);
// The id of the innermost local folder whose path and "/" begin path (the
// first of equally long ones), or none.
std::optional<std::string> nearestParent(std::string_view path, const model::HostSnapshot& snapshot);
// After a local folder id at path was appended: each other local folder
// inside path whose parent's path is shorter than path (or has no parent)
// gets id as its parent.
void adopt(std::string_view id, std::string_view path, model::HostSnapshot& snapshot);

// The action type the app sends to the core for action (app/hostwire's wire
// form), or none for the three that never reach it.
std::optional<std::string> wireType(const HostAction& action);

}  // namespace fernwick::app::preview::SampleReducer
