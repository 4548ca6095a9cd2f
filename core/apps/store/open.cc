#include "core/apps/store/open.h"

namespace fernwick::pageapps {

base::Result<Stores> Open(const std::string& config_dir, SeenLookup seen) {
  std::shared_ptr<Store> apps = TRY(Store::Open(config_dir, std::move(seen)));
  std::shared_ptr<Grants> grants = TRY(Grants::Open(config_dir, *apps));
  return Stores{std::move(apps), std::move(grants)};
}

}  // namespace fernwick::pageapps
