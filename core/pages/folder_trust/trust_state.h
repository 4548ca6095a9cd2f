// What a site remembers of its pages' folder trust requests: the folders
// the person declined, and how many app documents it auto-registered. Needs
// nothing of the site; the trust request route and the file route share it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::server::folder_trust {

// The most auto-registrations one site starts.
inline constexpr int64_t kMaxAutoRegistrations = 256;

// What a site remembers of trust requests and auto-registrations; one per
// Server, guarded by its own mutex (never held while a hook runs).
class TrustState {
 public:
  // No trust request is asked for documents in folder or below it from now on.
  void SuppressTrustDenied(std::string folder);
  // Whether path equals or lies under a declined folder.
  bool TrustDeniedCovers(std::string_view path) const;
  // Counts one auto-registration; false (nothing counted) once 256 were.
  bool TakeAutoRegistration();
  // How many auto-registrations were counted.
  int64_t AutoRegistered() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> trust_denied_;
  int64_t auto_registered_ = 0;
};

}  // namespace fernwick::server::folder_trust
