#include "core/updates/swap/bundle.h"

#include <fmt/format.h>

#include "lib/base/filepath.h"

namespace fernwick::update {

namespace fp = base::filepath;

base::Result<State> BeginBundleUpdate(const std::string& dir, const BundleUpdateParams& p) {
  (void)dir;
  if (p.from.empty() || p.to.empty() || p.bundle.empty() || p.executable.empty() || p.old_pid <= 0) {
    return base::Fail("update: incomplete UpdateFramework parameters");
  }
  auto rel = fp::Rel(p.bundle, p.executable);
  if (!rel || *rel == "." || rel->starts_with("..")) {
    return base::Fail(fmt::format("update: {} is not inside {}", p.executable, p.bundle));
  }
  return base::Fail("app bundles are not part of this build");
}

}  // namespace fernwick::update
