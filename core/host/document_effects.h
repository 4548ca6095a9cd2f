// The effects on one recent document and on a file: opening, showing it in
// the file manager, its versions page and opening any file.
#pragma once

#include <optional>

#include "core/host/effect_call.h"

namespace fernwick::host {

// "document.open": the listed document's address in the browser.
std::optional<shellapi::Refusal> OpenDocument(const EffectCall& c);
// "document.reveal": the listed document shown in the file manager.
std::optional<shellapi::Refusal> RevealDocument(const EffectCall& c);
// "document.versions": the versions page of the dashboard, which this core
// does not run ("not-yet" once the document is found).
std::optional<shellapi::Refusal> DocumentVersions(const EffectCall& c);
// "file.open": opens any file through its site.
std::optional<shellapi::Refusal> OpenAnyFile(const EffectCall& c);
// "dashboard.open": opens the route through the dashboard's entry address.
std::optional<shellapi::Refusal> OpenDashboard(const EffectCall& c);

}  // namespace fernwick::host
