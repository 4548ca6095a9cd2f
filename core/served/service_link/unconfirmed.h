// The documents whose state the live-room service has not confirmed: every
// markup document the core wrote while the service was detached stays here
// until the service reports it reconciled. Keyed by the document's resolved
// file path; held in memory only (empty after a restart). One lock guards
// the table; every operation is one short step under it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fernwick::servicelink {

// A document the service has not confirmed yet.
struct UnconfirmedEntry {
  std::string Root;  // the folder's root id
  std::string Name;  // the path relative to the folder, "/"-separated
  bool operator==(const UnconfirmedEntry&) const = default;
};

class UnconfirmedSet {
 public:
  // Marks path; true when it was not marked yet (an existing entry stays).
  bool Mark(const std::string& path, const std::string& root, const std::string& name);
  // Removes path's mark (nothing when it has none).
  void Lift(const std::string& path);
  bool Has(const std::string& path) const;
  // Every entry, by root id and then by name, each in byte order.
  std::vector<UnconfirmedEntry> List() const;
  size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, UnconfirmedEntry> paths_;
};

}  // namespace fernwick::servicelink
