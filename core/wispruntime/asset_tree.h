// A read-only file tree: the page runtime's asset tree rooted at "assets".
//
// Paths are relative and use "/" ("lock.json", "1.24.0/src/core/page-format.js").
// The carried tree (FS) views bytes compiled into the program; trees built
// from a table of files (tests, product trees that rename the lock record)
// own their bytes. A tree never changes after it is made, so any number of
// threads may read it at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::wispruntime {

class Tree {
 public:
  // A tree owning the given files (path to bytes).
  static Tree FromFiles(std::map<std::string, std::string> files);

  // The bytes of the file at path; a "wispruntime: open assets/PATH: file
  // does not exist" error when the tree has no such file.
  base::Result<std::string_view> ReadFile(std::string_view path) const;
  // True when the tree holds a file at path.
  bool Has(std::string_view path) const { return files_.contains(path); }
  // Every file path, sorted.
  std::vector<std::string> Paths() const;

 private:
  friend const Tree& FS();
  std::shared_ptr<const std::map<std::string, std::string>> owned_;
  std::map<std::string, std::string_view, std::less<>> files_;
};

// The carried asset tree, compiled into the program.
const Tree& FS();

}  // namespace fernwick::wispruntime
