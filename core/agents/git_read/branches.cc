#include "core/agents/git_read/branches.h"

#include <algorithm>
#include <string_view>

#include "core/agents/git_read/git_glue.h"
#include "core/agents/git_read/references.h"

namespace fernwick::gitread {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";

base::Result<std::string> CurrentBranch(git_repository* repo) {
  GitPtr<git_reference> resolved = TRY(ResolveReference(repo, "HEAD"));
  if (!resolved) return std::string();
  std::string_view name = git_reference_name(resolved.get());
  if (!name.starts_with(kHeads)) return std::string();
  return std::string(name.substr(kHeads.size()));
}

base::Result<std::vector<Branch>> List(const base::Context& ctx, git_repository* repo) {
  const std::string current = TRY(CurrentBranch(repo));
  git_reference_iterator* it_raw = nullptr;
  TRY(GitCheck(git_reference_iterator_new(&it_raw, repo)));
  GitPtr<git_reference_iterator> it(it_raw);
  std::vector<Branch> out;
  size_t seen = 0;
  for (;;) {
    git_reference* raw = nullptr;
    int rc = git_reference_next(&raw, it.get());
    if (rc == GIT_ITEROVER) break;
    TRY(GitCheck(rc));
    GitPtr<git_reference> ref(raw);
    if (++seen % 1024 == 0) TRY(ctx.Err());
    if (git_reference_type(ref.get()) != GIT_REFERENCE_DIRECT) continue;
    std::string_view name = git_reference_name(ref.get());
    Branch b;
    if (name.starts_with(kHeads)) {
      b.name = name.substr(kHeads.size());
      b.current = !current.empty() && b.name == current;
    } else if (name.starts_with(kRemotes)) {
      b.name = name.substr(kRemotes.size());
      b.remote = true;
    } else {
      continue;
    }
    b.hash = Hex(*git_reference_target(ref.get()));
    out.push_back(std::move(b));
  }
  std::sort(out.begin(), out.end(), [](const Branch& a, const Branch& b) {
    if (a.remote != b.remote) return !a.remote;
    return a.name < b.name;
  });
  if (out.size() > kBranchMax) out.resize(kBranchMax);
  return out;
}

}  // namespace

base::Result<std::vector<Branch>> Branches(Pool& pool, const base::Context& ctx, const std::string& folder,
                                           Keep keep) {
  return Within<std::vector<Branch>>(pool, ctx, folder, std::move(keep), List);
}

}  // namespace fernwick::gitread
