// Which build of the desktop app runs: the released product, recognised by
// its bundle identifier, or a candidate build (any other identifier, or
// none), which runs with a home, configuration and environment of its own.
// Also how to find another running copy of the same app bundle, and the
// rule that tells a legacy running copy.
//
// On Linux the bundle is the folder of the app's executable, its identifier
// a build setting, and a bundle holds the core when an executable
// "fernwick" sits beside the app's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::appmodel {

struct AppIdentity {
  enum class Case { product, candidate };
  Case value = Case::candidate;

  static constexpr std::string_view productBundleID = "com.fernwick.Fernwick";
  static constexpr std::string_view candidateBundleID = "com.fernwick.FernwickCandidate";

  // One running copy of the app as a caller found it.
  struct Running {
    int32_t pid = 0;
    std::optional<std::string> bundlePath;
    bool operator==(const Running&) const = default;
  };

  // product for exactly productBundleID, candidate otherwise.
  static AppIdentity of(const std::optional<std::string>& bundleID);
  bool usesCandidateHome() const { return value == Case::candidate; }
  // The core's extra environment: candidateHome for a candidate, nothing
  // for the product.
  std::map<std::string, std::string> hostEnvironment(const std::map<std::string, std::string>& candidateHome) const;

  // The first copy among others whose bundle is the same folder as
  // bundlePath (symbolic links resolved, "." and ".." removed); never pid
  // itself, never a copy without a known path.
  static std::optional<int32_t> otherInstance(int32_t pid, const std::string& bundlePath,
                                              const std::vector<Running>& among);
  // A copy without the core beside it is legacy; one with it only when the
  // core's lock names its pid.
  static bool isLegacyInstance(int32_t pid, bool hasHostBinary, std::optional<int32_t> lockPID);

  // The identifier this build carries.
  static std::string builtBundleID();
  // The folder of this process's executable, when it can be read.
  static std::optional<std::string> bundlePath();
  // Whether an executable file "fernwick" sits in bundlePath.
  static bool hasHostBinary(const std::string& bundlePath);

  bool operator==(const AppIdentity&) const = default;
};

}  // namespace fernwick::app::appmodel
