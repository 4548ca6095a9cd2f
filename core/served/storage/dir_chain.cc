#include "core/served/storage/dir_chain.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/served/storage/chain_refusals.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace fp = base::filepath;

base::Result<std::string> CanonicalizeBase(const std::string& base) {
  std::string real = TRY(fp::EvalSymlinks(base));
  return fp::Abs(real);
}

base::Result<std::string> RebaseOntoCanonical(const std::string& canonical, const std::string& base,
                                              const std::string& path) {
  const std::string abs_base = TRY(fp::Abs(base));
  const std::string abs_path = TRY(fp::Abs(path));
  const std::string rel = TRY(fp::Rel(abs_base, abs_path));
  return fp::Join(canonical, rel);
}

base::Status AssertRealDirChain(const std::string& root, const std::string& target) {
  const std::string abs = TRY(fp::Abs(target));
  const std::string clean_root = fp::Clean(root);
  if (abs == clean_root) return base::Ok();
  const std::string rel = TRY(fp::Rel(clean_root, abs));
  if (rel.empty() || rel == "." || rel.starts_with("..") || rel.starts_with("/"))
    return base::Fail(std::string(kChainEscapes) + target, kChainRefused);
  std::string prefix = clean_root;
  size_t at = 0;
  while (at <= rel.size()) {
    size_t slash = rel.find('/', at);
    if (slash == std::string::npos) slash = rel.size();
    if (slash > at) {
      prefix += "/";
      prefix.append(rel, at, slash - at);
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) != 0) {
        if (errno == ENOENT) return base::Ok();
        return base::FailErrno("served: examine " + prefix, errno);
      }
      if (!S_ISDIR(st.st_mode)) {
        std::string text = "Refusing filesystem op: '" + prefix + "' is a symlink or not a directory";
        NoteChainRefused(clean_root, prefix, text);
        return base::Fail(std::move(text), kChainRefused);
      }
    }
    at = slash + 1;
  }
  return base::Ok();
}

base::Status AssertVersionsChain(const std::string& base, const std::string& target) {
  const std::string canonical = TRY(CanonicalizeBase(base));
  const std::string rebased = TRY(RebaseOntoCanonical(canonical, base, target));
  return AssertRealDirChain(canonical, rebased);
}

base::Status AssertFileChain(const std::string& base, const std::string& file) {
  const std::string canonical = TRY(CanonicalizeBase(base));
  const std::string rebased = TRY(RebaseOntoCanonical(canonical, base, file));
  TRY(AssertRealDirChain(canonical, fp::Dir(rebased)));
  struct stat st {};
  if (::lstat(rebased.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) {
    std::string text = "Refusing filesystem op: '" + rebased + "' is a symlink or not a regular file";
    NoteChainRefused(fp::Clean(canonical), rebased, text);
    return base::Fail(std::move(text), kChainRefused);
  }
  return base::Ok();
}

}  // namespace fernwick::served
