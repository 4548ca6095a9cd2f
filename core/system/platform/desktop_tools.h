// Running the desktop's command-line tools (zenity, notify-send, xclip,
// wl-copy): finding them, telling whether a display is there, and the
// "no dialog available" error that callers turn into advice for the person.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/base/process.h"

namespace fernwick::platform {

// Code of the error given when no dialog, notification or clipboard can be
// used here (no display, or the tool is not installed).
inline constexpr std::string_view kNoDesktop = "no_desktop";

// Ok when a graphical session is reachable (DISPLAY or WAYLAND_DISPLAY set)
// and tool is installed; else the kNoDesktop error naming what is missing.
base::Status NeedDesktopTool(const std::string& tool);

// Runs argv to its end with input on standard input; out and err captured.
// timeout zero means no limit.
// Ending ctx kills the tool (the result says canceled).
base::Result<base::RunResult> RunTool(const std::vector<std::string>& argv, std::string_view input,
                                      std::chrono::seconds timeout, const base::Context& ctx = base::Background());

}  // namespace fernwick::platform
