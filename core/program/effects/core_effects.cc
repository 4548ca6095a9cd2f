#include "core/program/effects/core_effects.h"

#include <sys/stat.h>

#include "core/shell/state/core_state.h"
#include "core/program/sites/unsaved.h"
#include "core/program/front/effect_support.h"
#include "core/program/front/kept_page.h"
#include "core/program/front/write_drain.h"
#include "core/sync/service_program/runner.h"
#include "core/agents/session_links/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::host {

namespace fp = base::filepath;

namespace {

std::string BindingsPath(hoststate::App& a) { return fp::Join(a.rt->config_dir, "agent", "bindings.json"); }

}  // namespace

std::optional<shellapi::Refusal> QuitHost(const EffectCall& c) {
  if (!c.e.force) {
    auto [lines, go] = flows::UnsavedBeforeQuit(c.a);
    if (!go) {
      shellapi::Refusal r = EffectRefusal(c.a, "quit-unsaved");
      r.documents = lines;
      return r;
    }
  }
  // The one shutdown runs on the main thread once its loop ends (the tray's
  // event loop, or the wait for a signal); it ends with 0.
  c.a.Log(c.a.shell ? "Quitting at the desktop app's request" : "Quitting at the person's request");
  EndMainLoop(c.a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> RevealAppLog(const EffectCall& c) {
  std::string path = fp::Join(c.a.rt->config_dir, "fernwick.log");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) path = c.a.rt->config_dir;
  if (auto shown = RevealPath(c.a, path); !shown) {
    c.a.Logf("Could not show the app log: {}", shown.error().message());
    return EffectRefusal(c.a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> RevealSyncLog(const EffectCall& c) {
  const std::string dir = fp::Join(c.a.rt->config_dir, "service", "logs", "sync");
  if (auto made = base::MkdirAll(dir, 0700); !made) {
    c.a.Logf("Could not make the sync log folder: {}", made.error().message());
    return EffectRefusal(c.a, "failed");
  }
  if (auto shown = RevealPath(c.a, dir); !shown) {
    c.a.Logf("Could not show the sync log folder: {}", shown.error().message());
    return EffectRefusal(c.a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> OpenAppSettings(const EffectCall& c) {
  if (!c.a.shell) return EffectRefusal(c.a, "not-on-this-system");
  shellapi::Notice n{.type = "openSettings", .detail = c.e.pane};
  if (!c.a.rt->notices.Deliver(n)) return EffectRefusal(c.a, "failed");
  return std::nullopt;
}

std::optional<shellapi::Refusal> OpenRecoveredChanges(const EffectCall& c) {
  OpenKeptPage(c.a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> NoteUpdatePrepared(const EffectCall& c) {
  {
    std::lock_guard lk(c.a.prepared_mu);
    c.a.update_prepared = c.e.version;
  }
  MarkChanged(c.a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> RestartService(const EffectCall& c) {
  // A program given up on starts again (consulted once it is ready); in
  // any other state nothing changes.
  if (c.a.service) c.a.service->Restart();
  return std::nullopt;
}

std::optional<shellapi::Refusal> MarkWaitingSeen(const EffectCall& c) {
  if (c.a.rt->core) c.a.rt->core->MarkSeen(c.e.ids);
  return std::nullopt;
}

std::optional<shellapi::Refusal> UnlinkAgent(const EffectCall& c) {
  sessionbind::Store links(BindingsPath(c.a));
  if (auto gone = links.Delete(c.e.document_id); !gone) {
    c.a.Logf("Could not clear an agent session link: {}", gone.error().message());
    return EffectRefusal(c.a, "app-failed");
  }
  MarkChanged(c.a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> UnlinkAllAgents(const EffectCall& c) {
  sessionbind::Store links(BindingsPath(c.a));
  for (const sessionbind::Binding& b : links.List()) {
    if (auto gone = links.Delete(b.id); !gone) {
      c.a.Logf("Could not clear an agent session link: {}", gone.error().message());
      return EffectRefusal(c.a, "app-failed");
    }
  }
  MarkChanged(c.a);
  return std::nullopt;
}

}  // namespace fernwick::host
