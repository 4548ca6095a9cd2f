#include "core/agents/git_read/diff.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/agents/git_read/commits.h"
#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/git_glue.h"
#include "core/agents/git_read/glob.h"
#include "core/agents/git_read/line_diff.h"
#include "core/agents/git_read/unified.h"
#include "core/agents/git_read/valid.h"
#include "lib/base/filepath.h"

namespace fernwick::gitread {

namespace {

constexpr uint32_t kSubmoduleMode = 0160000;
constexpr size_t kBinaryProbe = 8000;
constexpr auto kLineDiffBudget = std::chrono::seconds(1);

struct Side {
  std::string path;
  uint32_t mode = 0;
  git_oid id{};
};

struct Change {
  std::optional<Side> from, to;
  const std::string& Path() const { return to ? to->path : from->path; }
  std::string From() const { return to && from && from->path != to->path ? from->path : std::string(); }
  // The name the detected changes are ordered by.
  const std::string& SortName() const { return from ? from->path : to->path; }
};

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool PassesPaths(const std::vector<std::string>& paths, std::string_view path) {
  if (paths.empty()) return true;
  for (const auto& p : paths)
    if (p == "." || path == p || (path.size() > p.size() && path.starts_with(p) && path[p.size()] == '/'))
      return true;
  return false;
}

bool Filtered(const std::vector<std::string>& paths, const Change& c) {
  const std::string from = c.From();
  return PassesPaths(paths, c.Path()) || (!from.empty() && PassesPaths(paths, from));
}

std::optional<Side> SideOf(const git_diff_file& f) {
  if (f.mode == 0 || git_oid_is_zero(&f.id)) return std::nullopt;
  return Side{f.path, f.mode, f.id};
}

class Differ {
 public:
  Differ(const base::Context& ctx, git_repository* repo, const DiffOptions& opts, const std::vector<std::string>& paths,
         size_t limit)
      : ctx_(ctx), repo_(repo), opts_(opts), paths_(paths), limit_(limit) {}

  base::Result<Patch> Run() {
    auto base = TRY(CommitAt(repo_, opts_.base));
    auto head = TRY(CommitAt(repo_, opts_.head));
    git_oidarray bases{};
    if (int rc = git_merge_bases(&bases, repo_, git_commit_id(base.get()), git_commit_id(head.get())); rc < 0) {
      if (rc == GIT_ENOTFOUND && !GitError(rc).Is(kObjectNotFound)) return std::unexpected(ErrNoSharedHistory());
      return std::unexpected(GitError(rc));
    }
    if (bases.count == 0) {
      git_oidarray_dispose(&bases);
      return std::unexpected(ErrNoSharedHistory());
    }
    const git_oid merge_base = bases.ids[0];
    git_oidarray_dispose(&bases);
    patch_.base = Hex(*git_commit_id(base.get()));
    patch_.head = Hex(*git_commit_id(head.get()));
    patch_.merge_base = Hex(merge_base);

    git_commit* mb_raw = nullptr;
    TRY(GitCheck(git_commit_lookup(&mb_raw, repo_, &merge_base)));
    GitPtr<git_commit> mb(mb_raw);
    git_tree *old_raw = nullptr, *new_raw = nullptr;
    TRY(GitCheck(git_commit_tree(&old_raw, mb.get())));
    GitPtr<git_tree> old_tree(old_raw);
    TRY(GitCheck(git_commit_tree(&new_raw, head.get())));
    GitPtr<git_tree> new_tree(new_raw);
    git_diff_options dopts = GIT_DIFF_OPTIONS_INIT;
    git_diff* diff_raw = nullptr;
    TRY(GitCheck(git_diff_tree_to_tree(&diff_raw, repo_, old_tree.get(), new_tree.get(), &dopts)));
    GitPtr<git_diff> diff(diff_raw);

    TRY(FirstPass(diff.get()));
    git_diff_find_options fopts = GIT_DIFF_FIND_OPTIONS_INIT;
    fopts.flags = GIT_DIFF_FIND_RENAMES;
    fopts.rename_threshold = 60;
    fopts.rename_limit = 400;
    TRY(GitCheck(git_diff_find_similar(diff.get(), &fopts)));
    std::vector<Change> changes = Detected(diff.get());
    for (const Change& c : changes) TRY(Show(c));
    return std::move(patch_);
  }

 private:
  static std::string Key(char kind, std::string_view path) { return std::string(1, kind) + std::string(path); }

  base::Status Skip(std::string path, std::string_view reason) {
    if (reason == "limit") patch_.truncated = true;
    if (patch_.skipped.size() < kSkippedMax)
      patch_.skipped.push_back(SkippedFile{std::move(path), std::string(reason)});
    else
      ++patch_.skipped_more;
    return base::Ok();
  }

  bool TooLarge(const Change& c) {
    git_odb* odb = nullptr;
    if (git_repository_odb(&odb, repo_) < 0) return false;
    GitPtr<git_odb> owned(odb);
    for (const auto* side : {&c.from, &c.to}) {
      if (!*side) continue;
      size_t size = 0;
      git_object_t kind;
      if (git_odb_read_header(&size, &kind, odb, &(*side)->id) == 0 && size > kObjectLimit) return true;
    }
    return false;
  }

  base::Status FirstPass(git_diff* diff) {
    const size_t n = git_diff_num_deltas(diff);
    for (size_t i = 0; i < n; ++i) {
      TRY(ctx_.Err());
      const git_diff_delta* d = git_diff_get_delta(diff, i);
      Change c{d->status == GIT_DELTA_ADDED ? std::nullopt : SideOf(d->old_file),
               d->status == GIT_DELTA_DELETED ? std::nullopt : SideOf(d->new_file)};
      if (!c.from && !c.to) continue;
      std::string_view reason;
      if (HasControl(c.Path()) || HasControl(c.From()))
        reason = "name";
      else if ((c.from && c.from->mode == kSubmoduleMode) || (c.to && c.to->mode == kSubmoduleMode))
        reason = "submodule";
      else if (TooLarge(c))
        reason = "too large";
      if (reason.empty()) continue;
      set_aside_.insert(Key(c.from && c.to ? '~' : c.to ? '+' : '-', c.Path()));
      if (Filtered(paths_, c)) TRY(Skip(c.Path(), reason));
    }
    return base::Ok();
  }

  // The changes after rename detection, without those the first pass set
  // aside (a rename pairing one of them with another file keeps the other
  // side alone), ordered by name.
  std::vector<Change> Detected(git_diff* diff) {
    std::vector<Change> out;
    const size_t n = git_diff_num_deltas(diff);
    for (size_t i = 0; i < n; ++i) {
      const git_diff_delta* d = git_diff_get_delta(diff, i);
      Change c{d->status == GIT_DELTA_ADDED ? std::nullopt : SideOf(d->old_file),
               d->status == GIT_DELTA_DELETED ? std::nullopt : SideOf(d->new_file)};
      if (!c.from && !c.to) continue;
      if (d->status == GIT_DELTA_RENAMED) {
        if (set_aside_.count(Key('-', c.from->path))) c.from.reset();
        if (set_aside_.count(Key('+', c.to->path))) c.to.reset();
        if (!c.from && !c.to) continue;
      } else if (set_aside_.count(Key(c.from && c.to ? '~' : c.to ? '+' : '-', c.Path()))) {
        continue;
      }
      out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.SortName() < b.SortName(); });
    return out;
  }

  // One side's content and whether it is binary; nullopt when too large.
  base::Result<std::optional<std::pair<std::string, bool>>> Content(const std::optional<Side>& s) {
    if (!s) return std::optional<std::pair<std::string, bool>>(std::pair<std::string, bool>{});
    git_blob* raw = nullptr;
    if (int rc = git_blob_lookup(&raw, repo_, &s->id); rc < 0) {
      base::Error e = GitError(rc);
      if (e.Is(kTooLarge)) return std::optional<std::pair<std::string, bool>>();
      return std::unexpected(std::move(e));
    }
    GitPtr<git_blob> blob(raw);
    const size_t size = static_cast<size_t>(git_blob_rawsize(blob.get()));
    if (size > kObjectLimit) return std::optional<std::pair<std::string, bool>>();
    std::string_view bytes(static_cast<const char*>(git_blob_rawcontent(blob.get())), size);
    const bool binary = bytes.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
    return std::optional<std::pair<std::string, bool>>(std::pair<std::string, bool>{std::string(bytes), binary});
  }

  static std::optional<FileSide> Encodable(const std::optional<Side>& s) {
    if (!s) return std::nullopt;
    if (s->mode != 0100644 && s->mode != 0100664 && s->mode != 0100755 && s->mode != 0120000) return std::nullopt;
    return FileSide{s->path, s->mode, Hex(s->id)};
  }

  base::Status Show(const Change& c) {
    TRY(ctx_.Err());
    if (!Filtered(paths_, c)) return base::Ok();
    const std::string path = c.Path(), from = c.From();
    for (const auto& p : opts_.exclude)
      if (MatchGlob(p, path)) return Skip(path, "excluded");
    if (!from.empty())
      for (const auto& p : opts_.exclude)
        if (MatchGlob(p, from)) return Skip(from, "excluded");
    if (patch_.text.size() >= limit_) return Skip(path, "limit");

    auto old_content = TRY(Content(c.from));
    auto new_content = TRY(Content(c.to));
    if (!old_content || !new_content) return Skip(path, "too large");
    DiffFile file{path, from,
                  !c.from ? "added" : !c.to ? "deleted" : c.from->path == c.to->path ? "modified" : "renamed"};
    LineDiff lines;
    file.binary = old_content->second || new_content->second;
    if (!file.binary) {
      TRY(ctx_.Err());
      auto deadline = std::chrono::steady_clock::now() + kLineDiffBudget;
      if (auto d = ctx_.Deadline(); d && *d < deadline) deadline = *d;
      if (deadline <= std::chrono::steady_clock::now())
        return std::unexpected(base::Error("context deadline exceeded", base::kTimeout));
      lines = DiffLines(old_content->first, new_content->first, deadline);
      for (const LineEdit& e : lines.edits) {
        if (e.op == LineOp::kInsert) ++file.added;
        if (e.op == LineOp::kDelete) ++file.deleted;
      }
    }
    const std::string text = EncodeFile(Encodable(c.from), Encodable(c.to), file.binary, lines);
    if (patch_.text.size() + text.size() > limit_) return Skip(path, "limit");
    patch_.text += text;
    patch_.files.push_back(std::move(file));
    return base::Ok();
  }

  const base::Context& ctx_;
  git_repository* repo_;
  const DiffOptions& opts_;
  const std::vector<std::string>& paths_;
  const size_t limit_;
  Patch patch_;
  std::unordered_set<std::string> set_aside_;
};

}  // namespace

const std::vector<std::string>& DefaultExclude() {
  static const std::vector<std::string> list = {
      "package-lock.json", "npm-shrinkwrap.json", "yarn.lock", "pnpm-lock.yaml", "bun.lock", "bun.lockb",
      "Cargo.lock", "go.sum", "Gemfile.lock", "composer.lock", "poetry.lock", "Pipfile.lock", "uv.lock",
      "*.min.js", "*.min.css", "*.map", "**/vendor/**", "**/node_modules/**", ".*", "**/.*/**"};
  return list;
}

base::Result<Patch> Diff(Pool& pool, const base::Context& ctx, const std::string& folder,
                         const DiffOptions& options, Keep keep) {
  if (!ValidRef(options.base)) return std::unexpected(Refused("ref", options.base));
  if (!ValidRef(options.head)) return std::unexpected(Refused("ref", options.head));
  std::vector<std::string> paths;
  for (const auto& p : options.paths) {
    if (!ValidPath(p)) return std::unexpected(Refused("path", p));
    paths.push_back(base::filepath::Clean(p));
  }
  for (const auto& p : options.exclude)
    if (!ValidPattern(p)) return std::unexpected(Refused("pattern", p));
  const size_t limit = options.max_bytes >= 1 && options.max_bytes <= static_cast<int64_t>(kObjectLimit)
                           ? static_cast<size_t>(options.max_bytes)
                           : kObjectLimit;
  return Within<Patch>(pool, ctx, folder, std::move(keep),
                       [opts = options, paths = std::move(paths), limit](const base::Context& c,
                                                                        git_repository* repo) -> base::Result<Patch> {
                         return Differ(c, repo, opts, paths, limit).Run();
                       });
}

}  // namespace fernwick::gitread
