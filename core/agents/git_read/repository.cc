#include "core/agents/git_read/repository.h"

#include <git2/sys/repository.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/agents/git_read/bounded_odb.h"
#include "core/agents/git_read/config_includes.h"
#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/layout.h"
#include "core/agents/git_read/storage.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::gitread {

namespace fp = base::filepath;

namespace {

// Exactly the checked git folder, and as a bare repository: the reads need
// nothing of the checkout, so libgit2 never opens a file of it (a
// .gitattributes that is a pipe, for one).
constexpr unsigned kOpenFlags =
    GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_NO_DOTGIT | GIT_REPOSITORY_OPEN_BARE;

std::vector<std::string> KnownExtensions() {
  git_strarray names{};
  std::vector<std::string> out;
  if (git_libgit2_opts(GIT_OPT_GET_EXTENSIONS, &names) == 0) {
    for (size_t i = 0; i < names.count; ++i) {
      std::string n = names.strings[i];
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
      out.push_back(std::move(n));
    }
    git_strarray_dispose(&names);
  }
  return out;
}

struct ExtensionScan {
  std::vector<std::string> known;
  std::vector<std::string> refused;
};

int NoteExtension(const git_config_entry* entry, void* payload) {
  auto* scan = static_cast<ExtensionScan*>(payload);
  std::string name = std::string(entry->name).substr(std::string_view("extensions.").size());
  const bool known = std::find(scan->known.begin(), scan->known.end(), name) != scan->known.end();
  const bool sha1 = name != "objectformat" || std::string_view(entry->value ? entry->value : "") == "sha1";
  if ((!known || !sha1) && std::find(scan->refused.begin(), scan->refused.end(), name) == scan->refused.end())
    scan->refused.push_back(name);
  return 0;
}

// The format version and the extensions the repository's own configuration
// declares, checked before libgit2 opens it.
base::Status CheckFormat(const std::string& common_dir) {
  const std::string path = fp::Join(common_dir, "config");
  auto info = base::Lstat(path);
  if (!info) {
    if (info.error().Is(base::kNotExist)) return base::Ok();
    return std::unexpected(Wrapped(std::move(info).error()));
  }
  git_config* raw = nullptr;
  if (int rc = git_config_open_ondisk(&raw, path.c_str()); rc < 0) return std::unexpected(Wrapped(GitError(rc)));
  GitPtr<git_config> config(raw);
  git_buf value = GIT_BUF_INIT;
  std::string version;
  if (git_config_get_string_buf(&value, config.get(), "core.repositoryformatversion") == 0) {
    version.assign(value.ptr, value.size);
    git_buf_dispose(&value);
  }
  if (!version.empty() && version != "0" && version != "1")
    return std::unexpected(Unsupported("repository format " + version));
  if (git_config_get_string_buf(&value, config.get(), "core.attributesfile") == 0) {
    git_buf_dispose(&value);
    return std::unexpected(Unsupported("an attributes file named in its configuration (core.attributesFile)"));
  }
  if (version != "1") return base::Ok();
  ExtensionScan scan{KnownExtensions(), {}};
  if (int rc = git_config_foreach_match(config.get(), "^extensions\\.", NoteExtension, &scan); rc < 0)
    return std::unexpected(Wrapped(GitError(rc)));
  if (scan.refused.empty()) return base::Ok();
  std::string names;
  for (const auto& n : scan.refused) names += (names.empty() ? "" : ", ") + n;
  return std::unexpected(Unsupported("extensions." + names));
}

}  // namespace

base::Result<GitPtr<git_repository>> OpenRepository(const base::Context& ctx, const std::string& folder) {
  if (!fp::IsAbs(folder)) return std::unexpected(Refused("folder", folder));
  EnsureLibrary();
  if (auto st = base::Stat(folder); !st) return std::unexpected(Wrapped(std::move(st).error()));
  const Layout layout = TRY(CheckLayout(folder));
  TRY(CheckStorage(ctx, layout));
  TRY(CheckConfigText(layout.common_dir, "config"));
  TRY(CheckConfigText(layout.git_dir, "config.worktree"));
  TRY(CheckFormat(layout.common_dir));
  if (auto head = base::Lstat(fp::Join(layout.git_dir, "HEAD")); !head) {
    if (head.error().Is(base::kNotExist)) return std::unexpected(ErrNotRepository());
    return std::unexpected(Wrapped(std::move(head).error()));
  }
  git_repository* raw = nullptr;
  if (int rc = git_repository_open_ext(&raw, layout.git_dir.c_str(), kOpenFlags, nullptr); rc < 0) {
    if (rc == GIT_ENOTFOUND) return std::unexpected(ErrNotRepository());
    return std::unexpected(Wrapped(GitError(rc)));
  }
  GitPtr<git_repository> repo(raw);
  auto odb = OpenBoundedOdb(fp::Join(layout.common_dir, "objects"));
  if (!odb) return std::unexpected(Wrapped(std::move(odb).error()));
  if (int rc = git_repository_set_odb(repo.get(), odb->get()); rc < 0)
    return std::unexpected(Wrapped(GitError(rc)));
  git_config* snapshot = nullptr;
  if (int rc = git_repository_config_snapshot(&snapshot, repo.get()); rc < 0)
    return std::unexpected(Wrapped(GitError(rc)));
  git_config_free(snapshot);
  return repo;
}

}  // namespace fernwick::gitread
