#include "core/agents/git_read/references.h"

#include <cerrno>

#include "core/agents/git_read/errors.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::gitread {

namespace {

constexpr int kMaxSymbolic = 5;

base::Status CheckLooseFile(git_repository* repo, const std::string& name) {
  for (const char* dir : {git_repository_path(repo), git_repository_commondir(repo)}) {
    if (!dir) continue;
    const std::string path = base::filepath::Join(dir, name);
    auto info = base::Stat(path);
    if (info && !info->is_regular && !info->is_dir)
      return std::unexpected(Wrapped(base::Error::FromErrno("open " + path, EACCES)));
  }
  return base::Ok();
}

}  // namespace

base::Result<GitPtr<git_reference>> ResolveReference(git_repository* repo, const std::string& name) {
  std::string at = name;
  for (int depth = 0; depth <= kMaxSymbolic; ++depth) {
    TRY(CheckLooseFile(repo, at));
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repo, at.c_str()) < 0) return nullptr;
    GitPtr<git_reference> ref(raw);
    if (git_reference_type(ref.get()) == GIT_REFERENCE_DIRECT) return ref;
    const char* target = git_reference_symbolic_target(ref.get());
    if (!target) return nullptr;
    at = target;
  }
  return nullptr;
}

}  // namespace fernwick::gitread
