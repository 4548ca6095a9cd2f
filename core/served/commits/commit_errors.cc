#include "core/served/commits/commit_errors.h"

#include <cerrno>

#include "core/served/storage/atomic_write.h"

namespace fernwick::commits {
namespace {

constexpr std::string_view kIndeterminatePrefix = "commits_indeterminate:";

}  // namespace

base::Error MovedOrDeleted() { return base::Error(std::string(kMovedOrDeletedMessage), kMovedOrDeleted); }

bool IsMovedOrDeleted(const base::Error& e) { return e.Is(kMovedOrDeleted); }

base::Error Indeterminate(base::Error e, std::string_view code) {
  return base::Error(e.message(), std::string(kIndeterminatePrefix) + std::string(code), e.Errno());
}

base::Error NotKept() { return base::Error(std::string(kNotKept), kNotKeptCode); }

std::string ErrnoCode(const base::Error* e) {
  if (!e) return "after-rename";
  switch (e->Errno()) {
    case EACCES:
      return "EACCES";
    case EIO:
      return "EIO";
    case EROFS:
      return "EROFS";
    case ENOSPC:
      return "ENOSPC";
    case EPERM:
      return "EPERM";
    default:
      return "after-rename";
  }
}

std::string ErrorCode(const base::Error& e) {
  if (const base::Error* after = e.Find(served::kAfterRename)) return ErrnoCode(after);
  for (const base::Error* x = &e; x; x = x->cause()) {
    if (x->code().starts_with(kIndeterminatePrefix)) return x->code().substr(kIndeterminatePrefix.size());
  }
  return "";
}

}  // namespace fernwick::commits
