#include "app/apphost/window_rules.h"

#include <algorithm>
#include <array>

namespace fernwick::apphost {

namespace {
constexpr std::array<double, 13> kZoomSteps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
}  // namespace

double ZoomIn(double current) {
  const double from = current + 0.001;
  for (double step : kZoomSteps)
    if (step > from) return step;
  return kZoomSteps.back();
}

double ZoomOut(double current) {
  const double from = current - 0.001;
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < from) return *it;
  return kZoomSteps.front();
}

Size MinimumSize(const std::optional<WindowSpec>& wish) {
  const int w = wish ? wish->min_width.value_or(0) : 0;
  const int h = wish ? wish->min_height.value_or(0) : 0;
  if (w <= 0 && h <= 0) return kLeastSize;
  return {std::max(200, w), std::max(200, h)};
}

std::optional<Size> FirstSize(const std::optional<WindowSpec>& wish, bool frame_was_saved, Size current,
                              std::optional<Size> room, Size minimum) {
  if (!wish || (!wish->width && !wish->height) || frame_was_saved) return std::nullopt;
  Size s{wish->width.value_or(current.width), wish->height.value_or(current.height)};
  if (room) {
    s.width = std::min(s.width, room->width);
    s.height = std::min(s.height, room->height);
  }
  return Size{std::max(s.width, minimum.width), std::max(s.height, minimum.height)};
}

bool AskAfterRendererEnd(std::optional<std::chrono::steady_clock::time_point> last,
                         std::chrono::steady_clock::time_point now) {
  return last && now >= *last && now - *last < std::chrono::seconds(60);
}

}  // namespace fernwick::apphost
