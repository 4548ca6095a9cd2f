// The AI tools' scratch folder: one private folder per agent call, each
// holding copies of the agent's own settings (Codex's sign-in among them).
// The root is $XDG_RUNTIME_DIR/fernwick-ai-tools, which only this account
// can reach, else "scratch" in the record store's folder; it is used only
// while it is a folder of this account's own, not a link, of mode 0700. A
// root that fails the check is never emptied or written into.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::aitools {

// The root for a runtime folder (may be empty) and the store's folder.
std::string ScratchRoot(std::string_view runtime_dir, const std::string& store_dir);

class Scratch {
 public:
  // Makes or checks root, then empties it of what earlier runs left.
  static base::Result<Scratch> Open(const std::string& root);

  const std::string& root() const { return root_; }
  // A new private folder for one call, after checking the root again.
  base::Result<std::string> NewCallDir(std::string_view prefix) const;

 private:
  explicit Scratch(std::string root) : root_(std::move(root)) {}
  std::string root_;
};

}  // namespace fernwick::aitools
