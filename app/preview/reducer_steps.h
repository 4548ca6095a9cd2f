// The two halves of SampleReducer::apply: the actions on folders, sync and
// moving (reducer_folders.cc), and every other action (reducer_others.cc).
// Each changes snapshot in place and answers whether action was one of its
// own cases.
#pragma once

#include <type_traits>

#include "app/hostwire/host_action.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::preview::steps {

using A = hostwire::HostAction;

// The cases ApplyFolderAction takes; ApplyOtherAction takes all the others,
// and its file checks at compile time that none is left out.
template <class T>
inline constexpr bool kFolderCase =
    std::is_same_v<T, A::setServed> || std::is_same_v<T, A::setSynced> || std::is_same_v<T, A::setShared> ||
    std::is_same_v<T, A::serveFolder> || std::is_same_v<T, A::trustFolder> || std::is_same_v<T, A::stopTrusting> ||
    std::is_same_v<T, A::mergeIntoParent> || std::is_same_v<T, A::relinkFolder> ||
    std::is_same_v<T, A::setUpTeamFolder> || std::is_same_v<T, A::connect> || std::is_same_v<T, A::connectSample> ||
    std::is_same_v<T, A::disconnect> || std::is_same_v<T, A::setSyncPaused> || std::is_same_v<T, A::moveFromLocal> ||
    std::is_same_v<T, A::quitLocal>;

bool ApplyFolderAction(const hostwire::HostAction& action, model::HostSnapshot& snapshot);
bool ApplyOtherAction(const hostwire::HostAction& action, model::HostSnapshot& snapshot);

}  // namespace fernwick::app::preview::steps
