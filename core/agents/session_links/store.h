// The agent session bindings store: "bindings.json" in the folder "agent"
// of the configuration folder, one JSON list of bindings written with
// two-space indentation and a final line feed. Several processes write it
// (the running core and the command line), so before every operation the
// store reads the file again when its modification time or size differ
// from what it last read or wrote; the last rename wins.
//
// A document has at most one binding. Entries that are not valid bindings
// are kept and written back first, unchanged. While the file cannot be read
// or is not a JSON list, every change fails with that error and the file is
// never overwritten; ForPath and List answer from what was last read. A
// failed save is reported but the change stays in memory until the file on
// disk changes. One mutex guards the store, saves included.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/agents/session_links/binding.h"
#include "lib/base/clock.h"

namespace fernwick::sessionbind {

inline constexpr size_t kMaxName = 80;

class Store {
 public:
  // Nothing is read until the first operation.
  explicit Store(std::string path, base::Clock& clock = base::SystemClock());

  const std::string& Path() const { return path_; }

  // Validates, completes (id, name cut to 80 characters, creation time) and
  // stores one binding, replacing any binding of its path; gives it.
  base::Result<Binding> Put(Binding b);
  std::pair<Binding, bool> ForPath(const std::string& path);
  std::vector<Binding> List();
  base::Result<bool> Delete(const std::string& id);
  base::Result<bool> DeletePath(const std::string& path);
  // Follows a moved file or folder (paths compared as given).
  base::Status Rebind(const std::string& old_path, const std::string& new_path);

 private:
  void ReloadLocked();
  base::Status SaveLocked();

  std::string path_;
  base::Clock& clock_;
  std::mutex mu_;
  bool loaded_ = false;
  std::optional<std::pair<std::chrono::system_clock::time_point, int64_t>> seen_;  // mtime, size
  std::vector<Binding> rows_;
  std::vector<json::Value> kept_;
  std::optional<base::Error> err_;
};

}  // namespace fernwick::sessionbind
