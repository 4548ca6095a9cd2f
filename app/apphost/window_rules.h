// The app window's rules that need no window: the page zoom steps of the
// View menu, the sizes a launch answer's window wish gives and what a
// renderer that ended leads to.
#pragma once

#include <chrono>
#include <optional>

#include "app/apphost/launch_record.h"

namespace fernwick::apphost {

// The zoom after Zoom In and Zoom Out from current: the next step above (or
// below) it, a zoom within 0.001 of a step counting as that step; never
// past 3.0 or below 0.5.
double ZoomIn(double current);
double ZoomOut(double current);

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// A new window's page area, and the smallest it may be without a wish.
inline constexpr Size kFirstSize{1100, 760};
inline constexpr Size kLeastSize{360, 280};

// The page area's minimum under a wish: with either minimum given, each side
// the larger of 200 and the one given (a missing one 0); else kLeastSize.
Size MinimumSize(const std::optional<WindowSpec>& wish);

// The page area a wish sets for a window whose page area is now current,
// on a screen whose free area leaves room for a page area of at most room
// (none without a screen), with its minimum: none when the wish gives
// neither width nor height, or the window's frame was saved.
std::optional<Size> FirstSize(const std::optional<WindowSpec>& wish, bool frame_was_saved, Size current,
                              std::optional<Size> room, Size minimum);

// Whether a renderer end at now, after the last at last (none before),
// asks the person instead of reloading: less than 60 seconds apart. A clock
// that went back counts as apart.
bool AskAfterRendererEnd(std::optional<std::chrono::steady_clock::time_point> last,
                         std::chrono::steady_clock::time_point now);

}  // namespace fernwick::apphost
