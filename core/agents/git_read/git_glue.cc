#include "core/agents/git_read/git_glue.h"

#include <mutex>

#include "core/agents/git_read/errors.h"

namespace fernwick::gitread {

void EnsureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // Configuration only from the repository itself.
    for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                      GIT_CONFIG_LEVEL_PROGRAMDATA})
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "");
    git_libgit2_opts(GIT_OPT_SET_CACHE_MAX_SIZE, static_cast<ssize_t>(16777216));
    // Packs are mapped in small windows with a small total, so a large
    // pack does not become resident memory.
    git_libgit2_opts(GIT_OPT_SET_MWINDOW_SIZE, static_cast<size_t>(4 << 20));
    git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, static_cast<size_t>(32 << 20));
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_OBJECT_CREATION, 0);
    git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, 0);
  });
}

base::Error GitError(int rc) {
  const git_error* e = git_error_last();
  std::string text = e && e->message ? e->message : fmt::format("libgit2 error {}", rc);
  // The size cap of the object database reports itself this way.
  if (rc == GIT_EBUFS && text == ErrTooLarge().message()) return ErrTooLarge();
  // A walk that meets a missing parent (a shallow clone's edge) reports the
  // object lookup's text under a code and class of its own.
  const bool not_found =
      e && ((rc == GIT_ENOTFOUND && e->klass == GIT_ERROR_ODB) || text.starts_with("object not found"));
  return base::Error(std::move(text), not_found ? kObjectNotFound : std::string_view{});
}

base::Status GitCheck(int rc) {
  if (rc >= 0) return base::Ok();
  return std::unexpected(GitError(rc));
}

std::string Hex(const git_oid& id) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &id);
  return std::string(buf, GIT_OID_HEXSZ);
}

}  // namespace fernwick::gitread
