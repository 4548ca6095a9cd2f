#include "app/appmodel/app_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fernwick::app::appmodel {

namespace {

namespace fs = std::filesystem;

std::string Normal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::absolute(fs::path(path), ec);
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

AppIdentity AppIdentity::of(const std::optional<std::string>& bundleID) {
  if (bundleID && *bundleID == productBundleID) return {Case::product};
  return {Case::candidate};
}

std::map<std::string, std::string> AppIdentity::hostEnvironment(
    const std::map<std::string, std::string>& candidateHome) const {
  if (value == Case::candidate) return candidateHome;
  return {};
}

std::optional<int32_t> AppIdentity::otherInstance(int32_t pid, const std::string& bundlePath,
                                                  const std::vector<Running>& among) {
  const std::string mine = Normal(bundlePath);
  for (const Running& r : among) {
    if (r.pid == pid || !r.bundlePath) continue;
    if (Normal(*r.bundlePath) == mine) return r.pid;
  }
  return std::nullopt;
}

bool AppIdentity::isLegacyInstance(int32_t pid, bool hasHostBinary, std::optional<int32_t> lockPID) {
  if (!hasHostBinary) return true;
  return lockPID && *lockPID == pid;
}

std::string AppIdentity::builtBundleID() { return FERNWICK_APP_BUNDLE_ID; }

std::optional<std::string> AppIdentity::bundlePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path().string();
}

bool AppIdentity::hasHostBinary(const std::string& bundlePath) {
  const std::string core = bundlePath + "/fernwick";
  struct stat st;
  return ::stat(core.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(core.c_str(), X_OK) == 0;
}

}  // namespace fernwick::app::appmodel
