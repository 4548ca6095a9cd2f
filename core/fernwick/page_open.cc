#include "core/fernwick/page_open.h"

#include "core/browser/browser.h"
#include "core/fernwick/app.h"
#include "core/pageopen/pageopen.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"

namespace fernwick::fernwick {
namespace fp = base::filepath;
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

base::Status OpenNow(App& a, const std::string& action, const std::string& path) {
  std::vector<std::string> own = {a.rt->config_dir, a.rt->mirror_dir};
  std::string real = TRY(pageopen::Real(a.rt->home, path, action, own));
  if (a.rt->open_path) return a.rt->open_path(action, real);
  if (action == "folder") return browser::OpenFolder(real);
  if (action == "reveal") return a.rt->reveal ? a.rt->reveal(real) : browser::Reveal(real);
  return browser::OpenDocument(real);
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

std::string OpenForPage(App& a, const std::string& doc, const std::string& action, const std::string& asked) {
  if (action != "document" && action != "folder" && action != "reveal") return "Unknown action.";
  auto path = pageopen::Lexical(a.rt->home, fp::Dir(doc), asked);
  if (!path) return path.error().message();
  if (action == "document" && !pageopen::IsDocument(*path)) return std::string(pageopen::kNotDocument);
  const auto now = OpenLimit::Clock::now();
  std::string key = doc + '\0' + action + '\0' + *path;
  if (a.page_opens.Repeated(key, now)) return "";
  if (auto refused = a.page_opens.Take(doc, now)) return *refused;
  // Only an accepted open makes a repeat answerable without doing it again.
  a.page_opens.Accepted(key, now);
  std::string name = "page open of " + *path;
  bool started = a.tasks.Go(name, [&a, action, p = *path](const base::Context&) {
    if (auto st = OpenNow(a, action, p); !st) {
      a.Logf("A page's {} of {} did nothing: {}", action, base::Quote(p), base::Quote(st.error().message()));
    }
  });
  if (!started) a.Logf("A page's {} of {} did nothing: {}", action, base::Quote(*path), base::Quote("shutting down"));
  return "";
}

}  // namespace fernwick::fernwick
