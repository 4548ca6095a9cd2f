#include "core/program/trusted/program_access.h"

#include <vector>

#include "core/shell/planner/refusals.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/sites/ai_edit_access.h"
#include "core/program/sites/ai_edit_runs.h"

namespace fernwick::flows {

using hoststate::App;

namespace {

shellapi::Refusal Refuse(App& a, std::string_view code) {
  return appcore::Refuse(code, a.rt->core ? a.rt->core->OS() : "linux");
}

}  // namespace

std::optional<shellapi::Refusal> RemoveAIEditAccess(App& a, const appcore::Effect& e) {
  config::Config& cfg = *a.rt->cfg;
  std::vector<config::AIEditDocument> removed;
  // Under the allow list's lock, so that a grant answered meanwhile is not
  // lost between the removal and its save.
  auto remove = [&]() -> base::Status {
    if (e.type == "program.removeAllAccess") {
      for (const config::AIEditDocument& d : cfg.AIEditDocumentList()) {
        if (auto gone = cfg.ForgetAIEditDocument(d.Document)) removed.push_back(std::move(*gone));
      }
    } else if (auto gone = cfg.ForgetAIEditDocument(e.document_id)) {
      removed.push_back(std::move(*gone));
    }
    if (removed.empty()) return base::Ok();
    if (auto st = cfg.Save(); !st) {
      for (const config::AIEditDocument& d : removed) cfg.RestoreAIEditDocument(d);
      return st;
    }
    return base::Ok();
  };
  base::Status st = a.ai_edit ? a.ai_edit->Decide(remove) : remove();
  if (!st) {
    a.Logf("Could not remove access to AI editing: {}", st.error().message());
    return Refuse(a, "failed");
  }
  if (removed.empty()) return std::nullopt;
  // An edit that runs on a document whose access is gone ends now.
  for (const config::AIEditDocument& d : removed) {
    CancelAIEditFor(a, d.Document);
    a.Logf("AI editing access removed: document={}", d.Document);
  }
  if (a.rt->core) a.rt->core->Changed();
  return std::nullopt;
}

std::optional<shellapi::Refusal> RemoveProgramAccess(App& a, const appcore::Effect& e) {
  if (e.type == "program.removeAccess" && e.document_id.empty()) {
    shellapi::Refusal r = Refuse(a, "bad-arguments");
    r.field = "documentID";
    return r;
  }
  if (e.program_id == "ai-edit") return RemoveAIEditAccess(a, e);
  shellapi::Refusal r = Refuse(a, "no-such-program");
  r.subject_id = e.program_id;
  return r;
}

}  // namespace fernwick::flows
