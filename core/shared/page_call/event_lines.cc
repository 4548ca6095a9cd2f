#include "core/shared/page_call/event_lines.h"

#include <optional>

namespace fernwick::pagecall {

void ServeEventLines(const base::Context& ctx, const base::Context& done, base::Chan<std::string>& queue,
                     std::chrono::steady_clock::duration ping, const std::function<bool(std::string_view)>& send) {
  if (!send(R"({"type":"hello"})")) return;
  base::Context wake = base::WithCancel(ctx);
  uint64_t hook = done.OnDone([wake] { wake.Cancel(); });
  for (;;) {
    std::optional<std::string> line = queue.Recv(wake, std::chrono::steady_clock::now() + ping);
    if (line) {
      if (!send(*line)) break;
      continue;
    }
    if (done.Done()) {
      while (auto rest = queue.TryRecv())
        if (!send(*rest)) break;
      break;
    }
    if (ctx.Done()) break;
    if (queue.Closed()) {
      send(R"({"type":"lagged"})");
      break;
    }
    if (!send(R"({"type":"ping"})")) break;
  }
  done.RemoveOnDone(hook);
  wake.Cancel();
}

void EventTabs::Publish(const std::string& page, const std::string& line) {
  std::lock_guard lk(mu_);
  auto it = tabs_.find(page);
  if (it == tabs_.end()) return;
  for (auto q = it->second.begin(); q != it->second.end();) {
    if ((*q)->TrySend(line)) {
      ++q;
      continue;
    }
    (*q)->Close();
    q = it->second.erase(q);
  }
  if (it->second.empty()) tabs_.erase(it);
}

void EventTabs::Serve(const base::Context& ctx, const base::Context& done, const std::string& page,
                      std::chrono::steady_clock::duration ping, const std::function<bool(std::string_view)>& send) {
  auto queue = std::make_shared<Queue>(capacity_);
  {
    std::lock_guard lk(mu_);
    tabs_[page].insert(queue);
  }
  ServeEventLines(ctx, done, *queue, ping, send);
  std::lock_guard lk(mu_);
  auto it = tabs_.find(page);
  if (it == tabs_.end()) return;
  it->second.erase(queue);
  if (it->second.empty()) tabs_.erase(it);
}

}  // namespace fernwick::pagecall
