// The --app-window child: the core starts one per app window with the
// window's secret as the first line of its standard input. This build has
// no web view, so the child only tells a correctly started window (exit 3)
// from a wrongly started one (exit 1), on standard error.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::appwindow {

inline constexpr std::string_view kNoWebView = "app window: this build has no web view for this OS";
inline constexpr std::string_view kNotStarted = "app window: Fernwick did not start this window";

// Runs the child for install_id; gives the exit code.
int Main(std::string_view install_id);

// The secret of the first line of fd: 64 lower-case hexadecimal digits,
// spaces around them trimmed, the line ended by a line end within 64 KiB.
base::Result<std::string> ReadSecret(int fd);

// The desktop activation token handed to this process (XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID); both are removed from the environment.
std::string TakeActivationToken();

}  // namespace fernwick::appwindow
