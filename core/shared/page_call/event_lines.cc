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

}  // namespace fernwick::pagecall
