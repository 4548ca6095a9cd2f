#include "core/apps/store/owner.h"

#include "core/system/platform/download_mark.h"

namespace fernwick::pageapps {

base::Result<OwnerDecision> DecideOwner(const std::string& path, const tier::SeenRecord& seen) {
  std::string digest = TRY(platform::MarkDigest(path));
  if (!digest.empty()) return OwnerDecision{std::string(kElsewhere), std::move(digest)};
  if (seen.downloaded && !platform::LocalSaveMark(path)) return OwnerDecision{std::string(kElsewhere), ""};
  return OwnerDecision{std::string(kYours), ""};
}

bool SameFile(const Record& r, const Pick& p) {
  if (!p.mark.empty() && p.mark != r.mark) return false;
  if (!p.document_id.empty() && p.document_id == r.document_id) return true;
  return !p.code.empty() && r.code.IsAccepted(p.code);
}

}  // namespace fernwick::pageapps
