// Stand-ins for the trusted-folder operations until they are merged in:
// trusting refuses, nothing is served and no folder is listed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fernwick/app.h"
#include "core/shellapi/wire.h"
#include "core/trust/policy.h"
#include "lib/base/error.h"

namespace fernwick::fernwick {

struct FolderRow {
  std::string path;
  std::string label;
  bool serving = false;
};

trust::Policy TrustPolicy(App& a);
base::Status TrustFolder(App& a, const std::string& path);
std::optional<std::string> ServeURL(App& a, const std::string& document);
std::vector<FolderRow> TrustedFolderRows(App& a);
std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> FolderRelinkPreview(App& a, const std::string& id,
                                                                                 const std::string& path);

}  // namespace fernwick::fernwick
