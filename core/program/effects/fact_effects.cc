#include "core/program/effects/fact_effects.h"

#include "core/shell/planner/refusals.h"
#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/shell/state/core_state.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/document_export.h"
#include "core/program/sites/tiers.h"
#include "core/program/installed/app_windows.h"
#include "core/apps/host/host.h"
#include "core/trust/tiers/store.h"

namespace fernwick::host {

using hoststate::App;

namespace {

const std::string& OS(App& a) {
  static const std::string linux_os = "linux";
  return a.rt->core ? a.rt->core->OS() : linux_os;
}

shellapi::Refusal RefuseIn(std::string_view os, std::string_view code, const std::string& subject = "",
                           const std::string& field = "") {
  shellapi::Refusal r = appcore::Refuse(code, os);
  r.subject_id = subject;
  r.field = field;
  return r;
}

shellapi::Refusal Refuse(App& a, std::string_view code, const std::string& subject = "",
                         const std::string& field = "") {
  return RefuseIn(OS(a), code, subject, field);
}

void Changed(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

}  // namespace

std::optional<shellapi::Refusal> AnswerRefusal(const base::Status& st, const std::string& id, std::string_view os) {
  if (st) return std::nullopt;
  const std::string& m = st.error().message();
  if (m == confirm::kWordsMismatch || m == confirm::kNoWords) return RefuseIn(os, "bad-arguments", id, "text");
  if (m == confirm::kNoSuchRequest) return RefuseIn(os, "no-such-request", id, "");
  if (m == confirm::kChanged) return RefuseIn(os, "request-changed", id, "");
  if (m == confirm::kNotOffered) return RefuseIn(os, "answer-not-offered", id, "answer");
  return RefuseIn(os, "bad-arguments", "", "path");
}

std::optional<shellapi::Refusal> ShowRequest(App& a, const appcore::Effect& e) {
  if (!a.questions) return Refuse(a, "no-such-request", e.request_id);
  base::Status st = a.questions->Show(e.request_id);
  if (st) return std::nullopt;
  if (st.error().message() == confirm::kNoSuchRequest) return Refuse(a, "no-such-request", e.request_id);
  a.Logf("Could not show request {}: {}", e.request_id, st.error().message());
  return Refuse(a, "failed");
}

std::optional<shellapi::Refusal> AnswerRequest(App& a, const appcore::Effect& e) {
  if (!a.questions) return Refuse(a, "no-such-request", e.request_id);
  base::Status st = a.questions->Answer(e.request_id, e.revision, e.answer, e.path, e.text);
  auto r = AnswerRefusal(st, e.request_id, OS(a));
  if (r && r->field == "path") a.Logf("Could not answer request {}: {}", e.request_id, st.error().message());
  return r;
}

std::optional<shellapi::Refusal> ForgetDocument(App& a, const appcore::Effect& e) {
  if (!a.rt->core) return Refuse(a, "no-such-document", e.document_id);
  return a.rt->core->Forget(e.document_id);
}

std::optional<shellapi::Refusal> ExportDocument(App& a, const appcore::Effect& e) {
  std::string path;
  if (a.rt->core) {
    for (const appcore::DocumentFact& d : a.rt->core->Facts().documents) {
      if (d.id == e.document_id) path = d.path;
    }
  }
  if (path.empty()) return Refuse(a, "no-such-document", e.document_id);
  auto zip = flows::ZipDocumentToDownloads(a, path);
  if (!zip) {
    a.Logf("Could not export {}: {}", path, zip.error().message());
    return Refuse(a, "failed", e.document_id);
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> AskDocumentAgain(App& a, const appcore::Effect& e) {
  if (e.document_id.empty()) return Refuse(a, "bad-arguments", "", "documentID");
  const std::string path = e.document_id;
  const std::string closed = tier::ClosedPath(path);
  const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
  base::Status st = store ? store->ClearDeny(closed)
                          : base::Status(base::Fail("Fernwick has no settings folder to record this in"));
  if (!st) {
    a.Logf("Could not clear Don't allow for {}: {}", path, st.error().message());
    return Refuse(a, "failed", e.document_id);
  }
  if (a.document_asks) {
    a.document_asks->ForgetQuiet(closed);
    if (closed != path) a.document_asks->ForgetQuiet(path);
  }
  Changed(a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> SetDangerApps(App& a, bool on) {
  config::Config& cfg = *a.rt->cfg;
  const bool was = cfg.DangerAppsOn();
  if (was == on) return std::nullopt;
  cfg.SetDangerApps(on);
  if (auto st = cfg.Save(); !st) {
    a.Logf("Could not save config after the danger switch: {}", st.error().message());
    // The switch stays as config.json keeps it, so that the next start agrees.
    cfg.SetDangerApps(was);
    Changed(a);
    return Refuse(a, "failed");
  }
  // The open windows of apps from elsewhere come back under their new limits.
  if (a.apps) {
    for (const pageapps::Record& r : a.apps->List()) {
      if (r.owner != pageapps::kYours && !r.windowless) installed::ReopenAppWindow(a, "the danger switch changed", r);
    }
  }
  Changed(a);
  return std::nullopt;
}

}  // namespace fernwick::host
