#include "core/host/effects.h"

#include <string>

#include "core/appcore/refusals.h"
#include "core/corestate/core_state.h"
#include "core/flows/open.h"
#include "core/flows/program_access.h"
#include "core/host/fact_effects.h"
#include "core/host/kept_page.h"
#include "core/host/port_change.h"
#include "core/host/upgrade.h"
#include "core/flows/read_access.h"
#include "core/flows/relink.h"
#include "core/flows/trusted_folders.h"
#include "core/flows/unsaved.h"
#include "core/host/write_drain.h"
#include "core/newapp/new_app.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using flows::MergeFolder;
using flows::OpenPath;
using flows::RelinkFolder;
using flows::RemoveReadAccess;
using flows::StopTrustingFolder;
using flows::TrustFromAction;
using flows::UnsavedBeforeQuit;
using hoststate::App;

std::optional<shellapi::Refusal> RunEffect(App& a, const base::Context& ctx, const appcore::Effect& e) {
  const std::string& os = a.rt->core->OS();
  if (auto held = RefuseWhileUpdateJudged(a, e.type)) return held;
  auto from_open = [&](std::optional<std::string> code) -> std::optional<shellapi::Refusal> {
    if (!code) return std::nullopt;
    return appcore::Refuse(*code, os);
  };
  if (e.type == "host.quit") {
    if (!e.force) {
      auto [lines, go] = UnsavedBeforeQuit(a);
      if (!go) {
        shellapi::Refusal r = appcore::Refuse("quit-unsaved", os);
        r.documents = lines;
        return r;
      }
    }
    // The one shutdown runs on the main thread once its loop ends (the
    // tray's event loop, or the wait for a signal); it ends with 0.
    a.Log(a.shell ? "Quitting at the desktop app's request" : "Quitting at the person's request");
    EndMainLoop(a);
    return std::nullopt;
  }
  if (e.type == "host.setPort") return SetPort(a, ctx, e.port, e.confirmed);
  if (e.type == "readAccess.remove") return RemoveReadAccess(a, e.ids.empty() ? "" : e.ids.front());
  // The dashboard is not part of this build.
  if (e.type == "dashboard.open") return appcore::Refuse("not-yet", os);
  if (e.type == "file.open") return from_open(OpenPath(a, e.path));
  // The page is opened through a one-time link of its own.
  if (e.type == "app.openRecoveredChanges") {
    OpenKeptPage(a);
    return std::nullopt;
  }
  if (e.type == "document.open") {
    auto doc = a.rt->core->Document(e.document_id);
    if (!doc) {
      shellapi::Refusal r = appcore::Refuse("no-such-document", os);
      r.subject_id = e.document_id;
      return r;
    }
    return from_open(OpenPath(a, doc->path));
  }
  if (e.type == "folder.trust") return TrustFromAction(a, e);
  if (e.type == "folder.merge") return MergeFolder(a, e);
  if (e.type == "folder.relink") return RelinkFolder(a, e);
  if (e.type == "folder.stopTrusting") return StopTrustingFolder(a, e);
  if (e.type == "request.show") return ShowRequest(a, e);
  if (e.type == "request.answer") return AnswerRequest(a, e);
  if (e.type == "document.forget") return ForgetDocument(a, e);
  if (e.type == "document.export") return ExportDocument(a, e);
  if (e.type == "program.askAgain") return AskDocumentAgain(a, e);
  if (e.type == "apps.setDanger") return SetDangerApps(a, e.on);
  if (e.type == "program.removeAccess" || e.type == "program.removeAllAccess") return flows::RemoveProgramAccess(a, e);
  if (e.type == "app.new") return newapp::StartNewApp(a, ctx, e);
  if (e.type == "app.newStop") return newapp::StopNewApp(a, ctx, e);
  // This system manages no file types.
  if (base::HasPrefix(e.type, "fileTypes.")) return appcore::Refuse("not-on-this-system", os);
  return appcore::Refuse("not-yet", os);
}

}  // namespace fernwick::host
