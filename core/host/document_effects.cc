#include "core/host/document_effects.h"

#include "core/appcore/facts.h"
#include "core/corestate/core_state.h"
#include "core/flows/open.h"
#include "core/host/dashboard.h"
#include "core/host/effect_support.h"

namespace fernwick::host {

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
  if (!ListedDocument(c.a, c.e.document_id)) return EffectRefusal(c.a, "no-such-document", c.e.document_id);
  return EffectRefusal(c.a, "not-yet");
}

std::optional<shellapi::Refusal> OpenAnyFile(const EffectCall& c) { return FromOpen(c.a, flows::OpenPath(c.a, c.e.path)); }

std::optional<shellapi::Refusal> OpenDashboard(const EffectCall& c) { return OpenDashboardPage(c.a, c.e.route); }

}  // namespace fernwick::host
