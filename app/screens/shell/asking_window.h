// Where the installed app that asked a question shows its window now, read
// from the desktop: the app's processes are this user's whose command line
// holds "--app-window <id>" (read from /proc), and its window is the
// topmost of the X server's managed windows (_NET_CLIENT_LIST_STACKING)
// that one of them owns and that counts (RequestWindow's rules). On a
// display that is not X11 (Wayland lists no windows) there is none.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls/request_window.h"

namespace fernwick::app::screens {

// The ids of this user's processes (from procRoot, "/proc") whose argument
// list holds "--app-window" followed by appID; none for an appID that is
// no app id.
std::set<int64_t> AppWindowProcesses(std::string_view appID, const std::string& procRoot = "/proc");
// The X server's managed windows from the top of the stack down, each read
// as the rules need it; empty when the app is not on X11.
std::vector<controls::ListedWindow> X11Windows();
// The frame of appID's topmost counting window in the desktop's
// bottom-left coordinates, or none.
std::optional<controls::Rect> LiveAskingWindowFrame(std::string_view appID);

}  // namespace fernwick::app::screens
