#include "app/webwindow/page_rules.h"

#include <algorithm>

namespace fernwick::app::webwindow {

double ZoomIn(double zoom) {
  for (double step : kZoomSteps)
    if (step > zoom + 0.001) return step;
  return kZoomSteps.back();
}

double ZoomOut(double zoom) {
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < zoom - 0.001) return *it;
  return kZoomSteps.front();
}

ContentSize InitialContentSize(ContentSize visible, ContentSize chrome) {
  if (visible.width <= 0 || visible.height <= 0) return kDefaultSize;
  auto side = [](int available, int frame, int wanted, int least) {
    return std::max(std::min(available - frame - 24, wanted), least);
  };
  return {side(visible.width, chrome.width, kDefaultSize.width, kMinSize.width),
          side(visible.height, chrome.height, kDefaultSize.height, kMinSize.height)};
}

}  // namespace fernwick::app::webwindow
