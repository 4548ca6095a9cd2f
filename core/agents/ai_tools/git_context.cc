#include "core/agents/ai_tools/git_context.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "core/agents/git_read/branches.h"
#include "core/agents/git_read/commits.h"
#include "core/agents/git_read/diff.h"
#include "core/agents/git_read/errors.h"
#include "lib/base/quote.h"

namespace fernwick::aitools {

namespace {

constexpr size_t kBranchNames = 40;
constexpr int kCommitLines = 50;
constexpr const char* kCandidateBases[] = {"main",        "master",        "trunk",        "develop",
                                           "origin/main", "origin/master", "origin/trunk", "origin/develop"};

std::string AuthorDate(const gitread::Commit& c) {
  using namespace std::chrono;
  const sys_seconds at{seconds{c.when + int64_t{c.offset_minutes} * 60}};
  const year_month_day day{floor<days>(at)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::string Short(const std::string& hash) { return hash.substr(0, 12); }

}  // namespace

std::string PlainGitError(const base::Error& e) {
  if (e.Is(gitread::kNoSuchRef)) return "one of them does not exist";
  if (e.Is(gitread::kNoSharedHistory)) return "they share no history";
  if (e.Is(gitread::kTooSlow)) return "it took too long";
  return "the repository could not be read";
}

base::Result<std::string> GitContext(const base::Context& ctx, Gate& gate, gitread::Pool& pool,
                                     const std::string& folder, int64_t max_bytes) {
  std::optional<base::Result<std::vector<gitread::Branch>>> branches;
  (void)gate.Do(ctx, folder, [&](const base::Context& c, const Keep& keep) {
    branches = gitread::Branches(pool, c, folder, keep);
    return base::Ok();
  });
  TRY(ctx.Err());
  if (!branches) return std::string("Fernwick could not read this folder's git history. Name only file sources.");
  if (!branches->has_value()) {
    const base::Error& e = branches->error();
    if (e.Is(gitread::kNotRepository)) return std::string("The folder is not a git repository, so name only file sources.");
    if (auto feature = gitread::UnsupportedFeature(e))
      return fmt::format("Fernwick cannot read this folder's git history: the repository uses {}. Name only file sources.",
                         *feature);
    return std::string("Fernwick could not read this folder's git history. Name only file sources.");
  }

  const gitread::Branch* current = nullptr;
  std::vector<std::string_view> names;
  std::map<std::string_view, std::string_view> table;
  for (const auto& b : **branches) {
    if (b.current && !current) current = &b;
    if (names.size() < kBranchNames) names.push_back(b.name);
    table.emplace(b.name, b.hash);
  }
  const std::string head = current ? current->name : "HEAD";
  std::string out = current ? fmt::format("Git: the folder is on branch {} at commit {}.", base::Quote(current->name),
                                          Short(current->hash))
                            : std::string("Git: the folder is on a commit with no branch name (detached HEAD).");
  if (!names.empty()) out += fmt::format(" Branches: {}.", fmt::join(names, ", "));

  std::string base, label;
  for (const char* candidate : kCandidateBases) {
    auto it = table.find(candidate);
    if (it == table.end() || it->first == head) continue;
    if (current && it->second == current->hash) continue;
    base = candidate;
    break;
  }
  if (!base.empty()) {
    label = fmt::format("{} since it left {}", head, base);
  } else {
    base = head + "~1";
    label = "the last commit on " + head;
  }

  std::optional<base::Result<std::vector<gitread::Commit>>> log;
  std::optional<base::Result<gitread::Patch>> patch;
  (void)gate.Do(ctx, folder, [&](const base::Context& c, const Keep& keep) {
    log = gitread::Log(pool, c, folder, base, head, kCommitLines + 1, keep);
    if (log->has_value()) {
      gitread::DiffOptions opts{base, head, {}, gitread::DefaultExclude(), max_bytes};
      patch = gitread::Diff(pool, c, folder, opts, keep);
    }
    return base::Ok();
  });
  TRY(ctx.Err());
  const base::Error* failure = nullptr;
  base::Error not_run("gitread: not run");
  if (!log) failure = &not_run;
  else if (!log->has_value()) failure = &log->error();
  else if (!patch) failure = &not_run;
  else if (!patch->has_value()) failure = &patch->error();
  if (failure) {
    out += fmt::format("\n\nFernwick could not compare {} with {} ({}). Name the range you need as a git source.",
                       head, base, PlainGitError(*failure));
    return out;
  }

  out += fmt::format("\n\n### Commits: {} (newest first)\n\n", label);
  const auto& commits = **log;
  if (commits.empty()) out += "(none)\n";
  for (size_t i = 0; i < commits.size() && i < static_cast<size_t>(kCommitLines); ++i)
    out += fmt::format("{} {} {}: {}\n", Short(commits[i].hash), AuthorDate(commits[i]), commits[i].author,
                       commits[i].subject);
  if (commits.size() > static_cast<size_t>(kCommitLines)) out += "(more commits not shown)\n";

  const gitread::Patch& p = **patch;
  out += fmt::format("\n### Diff: {} (git diff {}...{})\n\n", label, base, head);
  if (p.truncated) {
    const int64_t limit = max_bytes >= 1 && max_bytes <= static_cast<int64_t>(gitread::kObjectLimit)
                              ? max_bytes
                              : static_cast<int64_t>(gitread::kObjectLimit);
    out += fmt::format("Only the first {} KB of the diff fit here; read the other changed files yourself.\n\n",
                       limit / 1024);
  }
  out += "```diff\n";
  out += p.text;
  out += "\n```\n";
  if (!p.skipped.empty()) {
    std::vector<std::string> parts;
    for (const auto& s : p.skipped) parts.push_back(fmt::format("{} ({})", s.path, s.reason));
    out += fmt::format("\nLeft out of this diff: {}.\n", fmt::join(parts, ", "));
  }
  return out;
}

}  // namespace fernwick::aitools
