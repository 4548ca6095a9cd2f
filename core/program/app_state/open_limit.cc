#include "core/program/app_state/open_limit.h"

namespace fernwick::hoststate {
namespace {

using namespace std::chrono_literals;

struct Limit {
  std::chrono::steady_clock::duration window;
  size_t page, all;
  std::string_view text;
};
constexpr Limit kLimits[] = {
    {10s, 5, 15, "Too many requests. Try again in a few seconds."},
    {10min, 30, 60, "Too many requests. Try again in a few minutes."},
};

size_t Within(const std::deque<OpenLimit::Clock::time_point>& times, OpenLimit::Clock::time_point since) {
  size_t n = 0;
  for (auto t : times) n += t > since ? 1 : 0;
  return n;
}

}  // namespace

std::optional<std::string> OpenLimit::Take(const std::string& page, Clock::time_point now) {
  std::lock_guard lk(mu_);
  for (auto it = seen_.begin(); it != seen_.end();) {
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= 10min) times.pop_front();
    it = times.empty() ? seen_.erase(it) : std::next(it);
  }
  static const std::deque<Clock::time_point> kNone;
  auto page_it = seen_.find(page);
  auto all_it = seen_.find("");
  const auto& mine = page_it == seen_.end() ? kNone : page_it->second;
  const auto& all = all_it == seen_.end() ? kNone : all_it->second;
  for (const Limit& l : kLimits) {
    if (Within(mine, now - l.window) >= l.page || Within(all, now - l.window) >= l.all) return std::string(l.text);
  }
  seen_[page].push_back(now);
  seen_[""].push_back(now);
  return std::nullopt;
}

bool OpenLimit::Repeated(const std::string& key, Clock::time_point now) {
  std::lock_guard lk(mu_);
  std::erase_if(recent_, [&](const auto& r) { return now - r.second >= kRepeat; });
  return recent_.contains(key);
}

void OpenLimit::Accepted(const std::string& key, Clock::time_point now) {
  std::lock_guard lk(mu_);
  recent_[key] = now;
}

}  // namespace fernwick::hoststate
