// The request panel's rules of placement and arming, pure: which installed
// app asked, which of that app's windows the panel goes over (read from
// the window system's list beforehand), which screen's available area
// holds it and where the panel lands. Rectangles are in the desktop's
// coordinates with the origin at the bottom-left corner of the primary
// screen and y growing upward; the window list's frames have theirs at
// the top-left with y growing downward.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"

namespace fernwick::app::controls {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};

// One entry of the window system's list of windows, as read from it.
struct ListedWindow {
  int64_t pid = 0;       // the process that owns it; 0 when it names none
  bool onCurrentDesktop = true;
  bool hidden = false;   // minimised or otherwise not shown
  bool normalOrDialog = true;
  double opacity = 1;
  Rect frame;            // top-left origin, y down
};

namespace RequestWindow {
inline constexpr double titleBarHeight = 28;
inline constexpr double titleBarTopInset = 6;
inline constexpr double buttonDelay = 0.7;
inline constexpr double endedDelay = 1.5;
inline constexpr double minWindowSide = 100;

// Exactly 16 characters, each 0-9 or a-f.
bool isAppID(std::string_view id);
// False for the refusals "deny", "deny-document" and "never".
bool isGrantAnswer(std::string_view answer);
// The installed app that asked the question of the waiting item: the
// request's program when it is an app id, else the first installed app
// whose path is the request's document and whose id is an app id.
std::optional<std::string> askingAppID(std::string_view itemID, const model::HostSnapshot& snapshot);
// The first window of windows (listed from the top of the stack down) that
// one of pids owns, shown on the current desktop, of type normal or
// dialog, not fully transparent and at least 100 by 100, turned into the
// bottom-left coordinates of a primary screen primaryHeight high.
std::optional<Rect> firstAskingWindowFrame(const std::vector<ListedWindow>& windows, const std::set<int64_t>& pids,
                                           double primaryHeight);
// The screen that shows most of rect (the earlier one on a tie, never one
// that only touches it); fallback when there is no rect, no screen or no
// overlap.
Rect visibleFrame(const std::optional<Rect>& rect, const std::vector<Rect>& screens, const Rect& fallback);
// The panel's frame: over the asking window, centred across it with its top
// 6 below the window's top, else centred in visible; whole numbers, then
// kept inside visible. A panel taller than visible is cut to its height,
// its top at visible's top, so that its title row stays on screen and its
// content scrolls.
Rect frame(double width, double height, const std::optional<Rect>& asking, const Rect& visible);
}  // namespace RequestWindow

}  // namespace fernwick::app::controls
