// Whether a folder accounted for a page's bytes itself: the entity tag its
// snapshot store noted last (its own commit, or an outside change it took
// in) is the tag of these bytes as the folder reads the page.
#include "core/served/host/host.h"

#include "core/served/answers/version_answers.h"
#include "core/served/storage/page_state_store.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "core/served/front/front.h"
#include "core/served/commits/commit_host.h"

namespace fernwick::servedhost {

bool Host::WroteLast(const std::string& path, std::string_view bytes) const {
  for (const std::shared_ptr<servedfront::RootServer>& root : Roots()) {
    const std::string& dir = root->base_dir();
    const std::string real_dir = servedfront::RealOr(dir);
    std::string rel;
    if (base::HasPrefix(path, real_dir + "/")) {
      rel = path.substr(real_dir.size() + 1);
    } else if (base::HasPrefix(path, dir + "/")) {
      rel = path.substr(dir.size() + 1);
    } else {
      continue;
    }
    std::shared_ptr<commits::CommitHost> c = root->commits();
    if (!c) continue;
    std::optional<std::string> seen = c->store().LastObserved(base::filepath::Join(dir, rel));
    if (!seen) seen = c->store().LastObserved(path);
    if (!seen) continue;
    auto logical = served::LogicalDocument(dir, rel, bytes);
    if (logical && specwire::Etag(*logical) == *seen) return true;
    if (specwire::Etag(bytes) == *seen) return true;
  }
  return false;
}

}  // namespace fernwick::servedhost
