#include "app/controls/request_window.h"

#include <algorithm>
#include <cmath>

#include "app/controls/request_controls.h"

namespace fernwick::app::controls::RequestWindow {

bool isAppID(std::string_view id) {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isGrantAnswer(std::string_view answer) {
  return answer != RequestAnswer::deny && answer != RequestAnswer::denyDocument && answer != RequestAnswer::never;
}

std::optional<std::string> askingAppID(std::string_view itemID, const model::HostSnapshot& snapshot) {
  auto item = std::find_if(snapshot.waiting.begin(), snapshot.waiting.end(),
                           [&](const model::WaitingItem& w) { return w.id == itemID; });
  if (item == snapshot.waiting.end() || !item->subjectID) return std::nullopt;
  auto request = std::find_if(snapshot.requests.begin(), snapshot.requests.end(),
                              [&](const model::ProgramRequest& r) { return r.id == *item->subjectID; });
  if (request == snapshot.requests.end()) return std::nullopt;
  if (isAppID(request->program)) return request->program;
  if (request->document.empty()) return std::nullopt;
  for (const model::InstalledApp& app : snapshot.installedApps)
    if (app.path == request->document && isAppID(app.id)) return app.id;
  return std::nullopt;
}

std::optional<Rect> firstAskingWindowFrame(const std::vector<ListedWindow>& windows, const std::set<int64_t>& pids,
                                           double primaryHeight) {
  if (pids.empty() || primaryHeight <= 0) return std::nullopt;
  for (const ListedWindow& w : windows) {
    if (!pids.contains(w.pid) || !w.onCurrentDesktop || w.hidden || !w.normalOrDialog || w.opacity <= 0) continue;
    if (w.frame.width < minWindowSide || w.frame.height < minWindowSide) continue;
    return Rect{w.frame.x, primaryHeight - w.frame.y - w.frame.height, w.frame.width, w.frame.height};
  }
  return std::nullopt;
}

Rect visibleFrame(const std::optional<Rect>& rect, const std::vector<Rect>& screens, const Rect& fallback) {
  if (!rect || screens.empty()) return fallback;
  double best = 0;
  Rect out = fallback;
  for (const Rect& s : screens) {
    const double w = std::min(s.maxX(), rect->maxX()) - std::max(s.x, rect->x);
    const double h = std::min(s.maxY(), rect->maxY()) - std::max(s.y, rect->y);
    if (w <= 0 || h <= 0) continue;
    if (w * h > best) {
      best = w * h;
      out = s;
    }
  }
  return out;
}

Rect frame(double width, double height, const std::optional<Rect>& asking, const Rect& visible) {
  // std::round takes halves away from zero.
  double x = std::round(asking ? asking->midX() - width / 2 : visible.midX() - width / 2);
  double y = std::round(asking ? asking->maxY() - titleBarTopInset - height : visible.midY() - height / 2);
  const double h = std::min(height, std::max(visible.height, 0.0));
  x = std::min(std::max(x, visible.x), std::max(visible.x, visible.maxX() - width));
  y = std::min(std::max(y, visible.y), std::max(visible.y, visible.maxY() - h));
  return Rect{x, y, width, h};
}

}  // namespace fernwick::app::controls::RequestWindow
