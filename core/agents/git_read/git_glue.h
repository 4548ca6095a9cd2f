// The small layer between git reading and libgit2: the library's process
// settings made once (no global, XDG or system configuration, a 16 MiB
// object cache per repository, small pack windows), its failures as
// errors, and owning handles for its objects.
#pragma once

#include <git2.h>

#include <memory>
#include <string>

#include "lib/base/error.h"

namespace fernwick::gitread {

// Initialises libgit2 and its settings once per process; safe from any thread.
void EnsureLibrary();

// libgit2's last error for return code rc as an error without the package
// prefix; GIT_ENOTFOUND from the object database carries kObjectNotFound.
base::Error GitError(int rc);
// Ok for rc >= 0, else GitError(rc).
base::Status GitCheck(int rc);

// The 40 lower-case hexadecimal digits of an object id.
std::string Hex(const git_oid& id);

struct GitFree {
  void operator()(git_repository* p) const { git_repository_free(p); }
  void operator()(git_odb* p) const { git_odb_free(p); }
  void operator()(git_commit* p) const { git_commit_free(p); }
  void operator()(git_tree* p) const { git_tree_free(p); }
  void operator()(git_blob* p) const { git_blob_free(p); }
  void operator()(git_object* p) const { git_object_free(p); }
  void operator()(git_reference* p) const { git_reference_free(p); }
  void operator()(git_reference_iterator* p) const { git_reference_iterator_free(p); }
  void operator()(git_diff* p) const { git_diff_free(p); }
  void operator()(git_config* p) const { git_config_free(p); }
  void operator()(git_odb_object* p) const { git_odb_object_free(p); }
};
template <typename T>
using GitPtr = std::unique_ptr<T, GitFree>;

}  // namespace fernwick::gitread
