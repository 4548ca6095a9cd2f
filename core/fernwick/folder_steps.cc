#include "core/fernwick/folder_steps.h"

#include "core/appcore/refusals.h"
#include "core/appcore/state.h"

namespace fernwick::fernwick {

trust::Policy TrustPolicy(App& a) { return trust::Policy{.home = a.rt->home, .guard = a.rt->guard}; }

base::Status TrustFolder(App&, const std::string& path) {
  return base::Fail("fernwick: trusting " + path + " is not part of this build");
}

std::optional<std::string> ServeURL(App&, const std::string&) { return std::nullopt; }

std::vector<FolderRow> TrustedFolderRows(App&) { return {}; }

std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> FolderRelinkPreview(App& a, const std::string&,
                                                                                 const std::string&) {
  return {{}, appcore::Refuse("not-yet", a.rt->core ? a.rt->core->OS() : "linux")};
}

}  // namespace fernwick::fernwick
