// A depth-first walk of a folder tree, in lexical order, through folder
// descriptors: each folder is opened relative to its parent's descriptor
// (never through a symbolic link) and listed once, the listing giving every
// entry's name and kind; an entry is examined or opened relative to its
// folder's descriptor, so no path is looked up again from the root. A walk
// holds one descriptor for each folder on the way from the root to the
// current entry.
//
//   TreeWalk walk = TRY(TreeWalk::Open(root));
//   while (walk.Next()) {
//     if (walk.kind() == TreeWalk::Kind::kDir) walk.Enter();  // its entries come next
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/file_util.h"
#include "lib/base/stream_file.h"

namespace base {

class TreeWalk {
 public:
  // What the folder's listing tells of an entry (or, where the file system
  // tells nothing there, a status call that does not follow a link).
  enum class Kind : uint8_t { kOther, kDir, kRegular, kSymlink };

  // Opens the folder at root (links on the way to it and root itself
  // followed); the walk stands before its first entry.
  static Result<TreeWalk> Open(const std::string& root);

  TreeWalk();
  ~TreeWalk();
  TreeWalk(TreeWalk&& o) noexcept;
  TreeWalk& operator=(TreeWalk&& o) noexcept;
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Moves to the next entry: the entries of a folder sorted by name (byte
  // order), without "." and "..", the entries of a folder entered right after
  // it. False at the end of the walk.
  bool Next();

  // The current entry: its path (the root's path, cleaned, then "/" and the
  // names below it), its name, its kind and its depth (1 for the root's own
  // entries). REQUIRES: Next() gave true.
  const std::string& path() const { return path_; }
  std::string_view name() const { return std::string_view(path_).substr(path_.size() - name_size_); }
  Kind kind() const { return kind_; }
  size_t depth() const { return depth_; }

  // Enters the current entry, a folder, without following a link: its
  // entries come next. False when it cannot be opened or listed; it is then
  // passed over.
  bool Enter();
  // What lstat tells of the current entry.
  Result<FileInfo> Stat() const;
  // Opens the current entry as HeldFile::Open does.
  Result<HeldFile> OpenFile() const;

 private:
  struct Level;
  // Lists the folder open as fd into a new level; false (fd closed) on failure.
  bool Push(int fd, std::string dir);
  void CloseAll();

  std::vector<Level> levels_;
  std::unique_ptr<char[]> buf_;  // the listing's buffer, shared by every level
  std::string path_;
  size_t name_size_ = 0;
  Kind kind_ = Kind::kOther;
  size_t depth_ = 0;
  int dir_fd_ = -1;  // the current entry's folder
};

}  // namespace base
