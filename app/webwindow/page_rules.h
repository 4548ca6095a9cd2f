// The in-app web window's plain rules: the steps its page zoom moves along
// and the content size a new window starts at on a given screen.
#pragma once

#include <array>

namespace fernwick::app::webwindow {

// The page zoom steps, ascending.
inline constexpr std::array<double, 13> kZoomSteps = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// The user default that keeps the zoom last chosen in any in-app window; 0
// or absent when none was.
inline constexpr const char* kPageZoomKey = "safariFallbackPageZoom";

// The first step above zoom (by more than 0.001), else the last step.
double ZoomIn(double zoom);
// The last step below zoom (by more than 0.001), else the first step.
double ZoomOut(double zoom);

struct ContentSize {
  int width = 0;
  int height = 0;
  bool operator==(const ContentSize&) const = default;
};

inline constexpr ContentSize kDefaultSize{1120, 760};
inline constexpr ContentSize kMinSize{480, 360};

// The size a new window's content starts at: per side, the default size
// but at most the visible area less the window's frame and 24, yet never
// below the minimum. An empty visible area gives the default size.
ContentSize InitialContentSize(ContentSize visible, ContentSize chrome);

}  // namespace fernwick::app::webwindow
