#include "core/program/app_state/unsaved_reports.h"

#include <algorithm>

#include "core/pages/session/paths.h"

namespace fernwick::hoststate {

void UnsavedReports::Report(const std::string& path, const std::string& tab, int64_t seq, bool unsaved, bool frozen,
                            bool in_app, Clock::time_point now) {
  std::lock_guard lk(mu_);
  auto& tabs = docs_[path];
  if (auto it = tabs.find(tab); it != tabs.end() && it->second.seq >= seq && it->second.Fresh(now)) return;
  tabs[tab] = Tab{seq, unsaved, frozen, in_app, now};
  while (tabs.size() > kMaxTabs) {
    auto oldest = std::min_element(tabs.begin(), tabs.end(),
                                   [](const auto& x, const auto& y) { return x.second.at < y.second.at; });
    tabs.erase(oldest);
  }
}

std::vector<std::string> UnsavedReports::UnsavedPaths(Clock::time_point now) {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (auto doc = docs_.begin(); doc != docs_.end();) {
    bool unsaved = false;
    for (auto tab = doc->second.begin(); tab != doc->second.end();) {
      if (!tab->second.Fresh(now)) {
        tab = doc->second.erase(tab);
        continue;
      }
      unsaved = unsaved || tab->second.unsaved;
      ++tab;
    }
    if (doc->second.empty()) {
      doc = docs_.erase(doc);
      continue;
    }
    if (unsaved) out.push_back(doc->first);
    ++doc;
  }
  return out;  // the map keeps byte order
}

void UnsavedReports::Forget(const std::string& path) {
  std::lock_guard lk(mu_);
  docs_.erase(path);
}

void UnsavedReports::ForgetAppWindows(const std::string& path) {
  std::lock_guard lk(mu_);
  auto doc = docs_.find(path);
  if (doc == docs_.end()) return;
  std::erase_if(doc->second, [](const auto& t) { return t.second.in_app; });
  if (doc->second.empty()) docs_.erase(doc);
}

void UnsavedReports::ForgetUnder(const std::string& folder) {
  std::lock_guard lk(mu_);
  std::erase_if(docs_, [&](const auto& d) { return server::session::EqualOrUnder(d.first, folder); });
}

}  // namespace fernwick::hoststate
