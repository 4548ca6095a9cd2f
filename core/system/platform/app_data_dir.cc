#include "core/system/platform/app_data_dir.h"

#include "lib/base/dirs.h"
#include "lib/base/filepath.h"

namespace fernwick::platform {
namespace fp = base::filepath;

base::Result<std::string> AppDataDir() {
  std::string env = base::Getenv(kAppDataDirEnv);
  if (!env.empty() && fp::IsAbs(env)) return fp::Clean(env);
  // An unset or relative override falls back to the XDG data folder.
  auto dir = base::DataDir("", "fernwick");
  if (!dir) return base::FailWrap("platform: cannot resolve the data folder", std::move(dir).error());
  return fp::Clean(*dir);
}

base::Result<std::string> UploadsLibraryDir() { return fp::Join(TRY(AppDataDir()), "uploads"); }

base::Result<std::string> LegacyAppDataDir() {
  auto home = base::HomeDir();
  if (!home || home->empty()) return base::Fail("platform: the home folder is unknown");
  return fp::Join(*home, "fernwick");
}

}  // namespace fernwick::platform
