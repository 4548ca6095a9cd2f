#include "app/shellrules/file_types.h"

#include "app/appmodel/app_identity.h"

namespace fernwick::app::shellrules::FileTypes {

std::string entryID(std::string_view bundleID) { return std::string(bundleID) + ".desktop"; }

appmodel::FileTypeOwner ownerOf(const std::optional<DefaultEntry>& entry, std::string_view buildID,
                                std::string_view thisExecutable) {
  using appmodel::FileTypeOwner;
  if (!entry || entry->id.empty()) return FileTypeOwner::other();
  if (entry->id == entryID(buildID) || entry->id == entryID(appmodel::AppIdentity::productBundleID) ||
      entry->id == entryID(appmodel::AppIdentity::candidateBundleID)) {
    return FileTypeOwner::fernwick();
  }
  if (entry->program && !thisExecutable.empty() && *entry->program == thisExecutable) return FileTypeOwner::fernwick();
  return FileTypeOwner::other(entry->name);
}

}  // namespace fernwick::app::shellrules::FileTypes
