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
#include <mutex>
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
  // The bytes of the file at path when they may stand as the text of a
  // script element in a page (valid UTF-8 and InlineSafe); none else, or
  // when there is no such file. The verdict is made once per file.
  std::optional<std::string_view> ScriptText(std::string_view path) const;
  // True when the tree holds a file at path.
  bool Has(std::string_view path) const { return files_.contains(path); }
  // Every file path, sorted.
  std::vector<std::string> Paths() const;

 private:
  friend const Tree& FS();
  std::shared_ptr<const std::map<std::string, std::string>> owned_;
  std::map<std::string, std::string_view, std::less<>> files_;
  // ScriptText's verdicts, at most one a file; shared by copies of the tree.
  struct ScriptVerdicts {
    std::mutex mu;
    std::map<std::string, bool, std::less<>> safe;
  };
  std::shared_ptr<ScriptVerdicts> verdicts_ = std::make_shared<ScriptVerdicts>();
};

// Whether text may be the content of a script element as it is: the HTML
// tokenizer ends the element at its own end tag and nowhere else (no "<!--",
// which could hide that end tag, and no "</script" in any letter case).
bool InlineSafe(std::string_view text);

// The carried asset tree, compiled into the program.
const Tree& FS();

}  // namespace fernwick::wispruntime
