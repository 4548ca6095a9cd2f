// System notifications (notify-send). Texts are plain: characters that a
// notification server would read as markup are escaped.
#pragma once

#include <string>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::platform {

// Shows a notification; fails with kNoDesktop when none can be shown.
base::Status Notify(const std::string& title, const std::string& message,
                    const base::Context& ctx = base::Background());
inline base::Status Inform(const std::string& title, const std::string& message) { return Notify(title, message); }

// The notify-send arguments, for tests.
std::vector<std::string> NotifyArgs(const std::string& title, const std::string& message);

}  // namespace fernwick::platform
