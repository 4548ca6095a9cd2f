// The effects on one recent document and on a file: opening, showing it in
// the file manager, its versions page and opening any file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shell/planner/facts.h"
#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// "document.open": the listed document's address in the browser.
std::optional<shellapi::Refusal> OpenDocument(const EffectCall& c);
// "document.reveal": the listed document shown in the file manager.
std::optional<shellapi::Refusal> RevealDocument(const EffectCall& c);
// "document.versions": the versions page of the dashboard through its entry
// address.
std::optional<shellapi::Refusal> DocumentVersions(const EffectCall& c);
// The dashboard route of a document's versions: inside its served folder
// when it lies in one, else among the recent documents.
std::string VersionsRoute(const appcore::DocumentFact& doc, const std::vector<appcore::FolderFact>& folders);
// "file.open": opens any file through its site.
std::optional<shellapi::Refusal> OpenAnyFile(const EffectCall& c);
// "dashboard.open": opens the route through the dashboard's entry address.
std::optional<shellapi::Refusal> OpenDashboard(const EffectCall& c);

}  // namespace fernwick::host
