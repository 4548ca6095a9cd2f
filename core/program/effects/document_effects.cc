#include "core/program/effects/document_effects.h"

#include "core/shell/planner/facts.h"
#include "core/shell/state/core_state.h"
#include "core/program/trusted/open.h"
#include "core/program/installed/open_app.h"
#include "core/program/front/dashboard.h"
#include "core/program/front/effect_support.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::host {

namespace fp = base::filepath;

namespace {

// The listed document of id in the facts gathered now (the first match).
std::optional<appcore::DocumentFact> ListedDocument(hoststate::App& a, const std::string& id) {
  if (!a.rt->core) return std::nullopt;
  for (appcore::DocumentFact& d : a.rt->core->Facts().documents) {
    if (d.id == id) return std::move(d);
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> FromOpen(hoststate::App& a, std::optional<std::string> code) {
  if (!code) return std::nullopt;
  return EffectRefusal(a, *code);
}

}  // namespace

std::optional<shellapi::Refusal> OpenDocument(const EffectCall& c) {
  auto doc = c.a.rt->core ? c.a.rt->core->Document(c.e.document_id) : std::nullopt;
  if (!doc) return EffectRefusal(c.a, "no-such-document", c.e.document_id);
  // An app's document opens as its app.
  if (installed::OpenInstalledApp(c.a, doc->path)) return std::nullopt;
  return FromOpen(c.a, flows::OpenPath(c.a, doc->path));
}

std::optional<shellapi::Refusal> RevealDocument(const EffectCall& c) {
  auto doc = ListedDocument(c.a, c.e.document_id);
  if (!doc) return EffectRefusal(c.a, "no-such-document", c.e.document_id);
  if (auto st = RevealPath(c.a, doc->path); !st) {
    c.a.Logf("Could not show document {}: {}", doc->path, st.error().message());
    return EffectRefusal(c.a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> DocumentVersions(const EffectCall& c) {
  auto doc = ListedDocument(c.a, c.e.document_id);
  if (!doc) return EffectRefusal(c.a, "no-such-document", c.e.document_id);
  std::vector<appcore::FolderFact> folders = c.a.rt->core ? c.a.rt->core->Facts().folders : std::vector<appcore::FolderFact>{};
  return OpenDashboardPage(c.a, VersionsRoute(*doc, folders));
}

std::string VersionsRoute(const appcore::DocumentFact& doc, const std::vector<appcore::FolderFact>& folders) {
  for (const appcore::FolderFact& f : folders) {
    if (f.id != doc.folder_id || !f.served || doc.folder_id.empty()) continue;
    auto rel = fp::Rel(f.path, doc.path);
    if (!rel || *rel == ".." || base::HasPrefix(*rel, "../")) break;
    return "/roots/" + http::PathEscape(f.id) + "/document?path=" + http::QueryEscape(*rel) + "&panel=versions";
  }
  return "/recent/" + http::PathEscape(doc.id) + "/versions";
}

std::optional<shellapi::Refusal> OpenAnyFile(const EffectCall& c) {
  if (installed::OpenInstalledApp(c.a, c.e.path)) return std::nullopt;
  return FromOpen(c.a, flows::OpenPath(c.a, c.e.path));
}

std::optional<shellapi::Refusal> OpenDashboard(const EffectCall& c) { return OpenDashboardPage(c.a, c.e.route); }

}  // namespace fernwick::host
