#include "core/program/installed/app_windows.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/program/installed/pause_apps.h"
#include "core/system/config/config.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace {

constexpr std::chrono::milliseconds kStep{200};

// What a window keeps of its reopen: one at a time.
struct ReopenState {
  std::atomic<bool> reopening{false};
};

std::string ReopenPath(App& a) { return base::filepath::Join(a.rt->config_dir, kReopenFile); }

}  // namespace

std::string EncodeReopenList(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ",";
    out += json::Quoted(ids[i]);
  }
  return out + "]";
}

std::optional<std::vector<std::string>> DecodeReopenList(std::string_view text) {
  auto v = json::Read(text);
  if (!v || !v->IsArray()) return std::nullopt;
  std::vector<std::string> ids;
  for (const json::Value& e : v->array()) {
    if (!e.IsString()) return std::nullopt;
    ids.push_back(e.string());
  }
  return ids;
}

void EndAppWindows(App& a) {
  if (!a.apps) return;
  std::vector<std::string> ended = a.apps->EndWindowChildren(kEndWindowsWait);
  if (!a.updating.load() || ended.empty()) return;
  const std::string path = ReopenPath(a);
  if (auto old = base::ReadFile(path)) {
    if (auto kept = DecodeReopenList(*old)) ended.insert(ended.end(), kept->begin(), kept->end());
  }
  if (auto st = base::WriteFileAtomic(path, EncodeReopenList(std::move(ended))); !st)
    a.Logf("HTML file apps: could not keep the app windows to reopen: {}", st.error().message());
}

void ReopenAppWindows(App& a) {
  if (!a.apps) return;
  const std::string path = ReopenPath(a);
  auto info = base::Stat(path);
  if (!info) return;
  auto text = base::ReadFile(path);
  (void)base::Remove(path);
  if (!text) return;
  if (std::chrono::system_clock::now() - info->mtime > kReopenFresh) return;
  std::optional<std::vector<std::string>> ids = DecodeReopenList(*text);
  if (!ids) return;
  size_t opened = 0;
  for (const std::string& id : *ids) {
    if (opened == kMaxReopen) break;
    std::optional<Record> r = a.apps->Get(id);
    if (!r) continue;
    ++opened;
    base::Status st = a.rt->cfg->PageAppsEnabled() ? a.apps->OpenWindow(*r, "")
                                                   : base::Status(base::Fail("HTML file apps are turned off"));
    if (!st) a.Logf("HTML file apps: could not reopen {}: {}", r->name, st.error().message());
  }
}

void ReopenAppWindow(App& a, const std::string& reason, const Record& r, std::chrono::milliseconds wait) {
  if (!a.apps || !a.bridge) return;
  std::shared_ptr<appbridge::AppSession> s = a.bridge->SessionOf(r.id);
  if (!s || s->Closed()) return;
  std::shared_ptr<ReopenState> state = s->State<ReopenState>();
  bool idle = false;
  if (!state->reopening.compare_exchange_strong(idle, true)) return;
  const std::string id = r.id;
  auto reopen = [&a, s, state, id, reason, wait, fallback = r](const base::Context& stop) {
    // The window ends when its channel is over and its child has ended.
    const auto until = std::chrono::steady_clock::now() + wait;
    (void)a.apps->QuitWindow(id, std::min<std::chrono::milliseconds>(wait, kStep));
    bool ended = s->Closed() && a.apps->WaitWindowChild(id, std::chrono::milliseconds(0));
    while (!ended && !stop.Done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kStep);
      ended = s->Closed() && a.apps->WaitWindowChild(id, std::chrono::milliseconds(0));
    }
    if (stop.Done()) return;
    const Record now = a.apps->Get(id).value_or(fallback);
    if (!ended) {
      state->reopening = false;
      if (now.owner != pageapps::kYours && !a.rt->cfg->DangerAppsOn()) StopStayedOpenApp(a, id);
      return;
    }
    if (!a.apps->Get(id) || a.apps->Closing()) return;
    base::Status st =
        a.rt->cfg->PageAppsEnabled() ? a.apps->OpenWindow(now, "") : base::Status(base::Fail("HTML file apps are turned off"));
    if (!st) a.Logf("HTML file apps: could not open {} again after {}: {}", now.name, reason, st.error().message());
  };
  if (!a.tasks.Go("reopen " + id, reopen)) state->reopening = false;
}

std::string NoWindowText(int code) {
  if (code == 3) {
    return "This copy of Fernwick has no window program for HTML file apps on this computer. App windows come with "
           "the Fernwick desktop app, so install it, then quit and reopen Fernwick and open this HTML file app again.";
  }
  if (code == 4) return "No desktop display is available right now. Open the HTML file app from your desktop session.";
  return "";
}

void AppWindowEnded(App& a, const std::string& id, int code) {
  (void)id;
  const std::string text = NoWindowText(code);
  if (text.empty()) return;
  a.NoticeLater(kNoWindowTitle, text, "HTML file apps: could not show why no window opened");
}

}  // namespace fernwick::installed
