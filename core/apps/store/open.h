// The opening of both stores of installed apps at start.
#pragma once

#include <memory>
#include <string>

#include "core/apps/store/grants.h"
#include "core/apps/store/store.h"

namespace fernwick::pageapps {

struct Stores {
  std::shared_ptr<Store> apps;
  std::shared_ptr<Grants> grants;
};

// Opens the installed-apps store of config_dir, then its grants store
// (which reads the ids the first one took over); the first error.
base::Result<Stores> Open(const std::string& config_dir, SeenLookup seen = nullptr);

}  // namespace fernwick::pageapps
