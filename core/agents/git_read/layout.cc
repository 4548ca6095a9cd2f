#include "core/agents/git_read/layout.h"

#include <string_view>
#include <vector>

#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/git_glue.h"
#include "core/agents/git_read/config_includes.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::gitread {

namespace fp = base::filepath;

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r' || s[b] == '\v' || s[b] == '\f'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r' ||
                   s[e - 1] == '\v' || s[e - 1] == '\f'))
    --e;
  return std::string(s.substr(b, e - b));
}

// The whole of a regular file that is not a link; "permission denied" for
// anything else, the lstat's own error when it fails.
base::Result<std::string> ReadRepoFile(const std::string& path) {
  auto info = TRY(base::Lstat(path));
  if (!info.is_regular) return base::FailErrno(path, EACCES);
  return base::ReadFileLimited(path, 1 << 20);
}

// path taken from base (absolute paths unchanged), cleaned and with every
// link resolved; the target must exist.
base::Result<std::string> ResolveFrom(const std::string& base, const std::string& path) {
  std::string joined = fp::IsAbs(path) ? path : fp::Join(base, path);
  return fp::EvalSymlinks(fp::Clean(joined));
}

bool SameFile(const base::FileInfo& a, const base::FileInfo& b) { return a.dev == b.dev && a.ino == b.ino; }

bool IsNotExist(const base::Error& e) { return e.Is(base::kNotExist); }

base::Result<std::string> LinkedGitDir(const std::string& dot_git, const std::string& folder) {
  auto content = ReadRepoFile(dot_git);
  if (!content) return std::unexpected(Wrapped(std::move(content).error()));
  if (content->size() <= 7 || !content->starts_with("gitdir: "))
    return std::unexpected(Unsupported("a .git file with no gitdir line"));
  std::string_view rest = std::string_view(*content).substr(8);
  rest = rest.substr(0, rest.find('\n'));
  return ResolveFrom(folder, Trim(rest));
}

base::Status CheckAlternates(const std::string& git_dir) {
  auto info = base::Lstat(fp::Join(git_dir, "objects", "info", "alternates"));
  if (info) return std::unexpected(Unsupported("a repository that borrows objects from another (alternates)"));
  if (IsNotExist(info.error())) return base::Ok();
  return std::unexpected(Wrapped(std::move(info).error()));
}

bool UnderModules(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i + 2 < parts.size(); ++i)
    if (parts[i] == ".git" && parts[i + 1] == "modules") return true;
  return false;
}

base::Result<Layout> CheckWorktree(const std::string& gitdir, const base::FileInfo& dot_git_info) {
  {
    auto back = ReadRepoFile(fp::Join(gitdir, "gitdir"));
    base::Result<std::string> named = back ? ResolveFrom(gitdir, Trim(*back)) : std::unexpected(back.error());
    auto st = named ? base::Stat(*named) : std::unexpected(named.error());
    if (!st || !SameFile(*st, dot_git_info))
      return std::unexpected(Unsupported("a .git file whose worktree entry does not name it"));
  }
  auto common_text = ReadRepoFile(fp::Join(gitdir, "commondir"));
  if (!common_text) return std::unexpected(Unsupported("a .git file whose worktree entry has no commondir"));
  auto common = ResolveFrom(gitdir, Trim(*common_text));
  auto common_info = common ? base::Stat(*common) : std::unexpected(common.error());
  if (!common_info) return std::unexpected(Unsupported("a .git file whose commondir does not exist"));
  auto above = base::Stat(fp::Dir(fp::Dir(gitdir)));
  if (!above || !SameFile(*above, *common_info))
    return std::unexpected(Unsupported("a .git file whose commondir is not the folder above worktrees"));
  TRY(CheckAlternates(*common));
  return Layout{gitdir, *common};
}

base::Result<Layout> CheckSubmodule(const std::string& gitdir, const std::string& folder) {
  std::string worktree;
  {
    constexpr std::string_view kNoConfig = "a submodule folder whose storage has no config";
    const std::string config_path = fp::Join(gitdir, "config");
    if (!ReadRepoFile(config_path)) return std::unexpected(Unsupported(kNoConfig));
    TRY(CheckConfigText(gitdir, "config"));  // before libgit2 follows an include
    git_config* raw = nullptr;
    if (git_config_open_ondisk(&raw, config_path.c_str()) < 0) return std::unexpected(Unsupported(kNoConfig));
    GitPtr<git_config> config(raw);
    git_buf value = GIT_BUF_INIT;
    if (git_config_get_string_buf(&value, config.get(), "core.worktree") == 0) {
      worktree.assign(value.ptr, value.size);
      git_buf_dispose(&value);
    }
    if (worktree.empty()) return std::unexpected(Unsupported("a submodule folder whose storage names no worktree"));
  }
  auto resolved = ResolveFrom(gitdir, worktree);
  if (!resolved) return std::unexpected(Unsupported("a submodule folder whose worktree does not exist"));
  auto a = base::Stat(*resolved);
  auto b = base::Stat(folder);
  if (!a || !b || !SameFile(*a, *b))
    return std::unexpected(Unsupported("a submodule folder whose storage names another folder"));
  auto common = base::Lstat(fp::Join(gitdir, "commondir"));
  if (common) return std::unexpected(Unsupported("a submodule folder whose storage has a commondir"));
  if (!IsNotExist(common.error())) return std::unexpected(Wrapped(std::move(common).error()));
  TRY(CheckAlternates(gitdir));
  return Layout{gitdir, gitdir};
}

}  // namespace

base::Result<Layout> CheckLayout(const std::string& folder) {
  const std::string dot_git = fp::Join(folder, ".git");
  auto info = base::Lstat(dot_git);
  if (!info) {
    if (IsNotExist(info.error())) return std::unexpected(ErrNotRepository());
    return std::unexpected(Wrapped(std::move(info).error()));
  }
  if (info->is_symlink) return std::unexpected(Unsupported("a .git entry that is a link"));
  if (info->is_dir) {
    auto common = base::Lstat(fp::Join(dot_git, "commondir"));
    if (common) return std::unexpected(Unsupported("a .git folder with a commondir"));
    if (!IsNotExist(common.error())) return std::unexpected(Wrapped(std::move(common).error()));
    TRY(CheckAlternates(dot_git));
    return Layout{dot_git, dot_git};
  }
  if (!info->is_regular) return std::unexpected(Unsupported("a .git entry that is not a file or a folder"));
  const std::string gitdir = TRY(LinkedGitDir(dot_git, folder));
  if (fp::Base(fp::Dir(gitdir)) == "worktrees") return CheckWorktree(gitdir, *info);
  if (UnderModules(gitdir)) return CheckSubmodule(gitdir, folder);
  return std::unexpected(Unsupported("a .git file outside a worktrees folder"));
}

}  // namespace fernwick::gitread
