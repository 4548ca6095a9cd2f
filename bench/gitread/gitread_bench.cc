// Git reading benchmark over a repository made by git fast-import: main
// with 100,000 commits over 1,000 files in 100 folders, feature leaving it
// 1,000 commits before its end with 600 commits that change 300 files, and
// 5,000 further branches in packed references. Each read is timed against
// git itself on the same repository, in turn, round after round:
//   Log(main, feature, 500)      git log --format=%H main..feature | head -500
//   Branches                     git for-each-ref
//   Diff(main...feature)         git diff main...feature
// cold (first round, right after the repository was packed) and warm (the
// rest). Then 20,000 loose objects are added, as a repository that was not
// packed lately has them, and Branches is timed again: every read first
// walks the git folder, loose objects and all. Prints median and spread of
// each, the ratio against git with the load average, and this process's
// peak resident memory.
//
//   build/main/bench/gitread/bench_gitread [ROUNDS]   (default 7)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/interleaved.h"
#include "core/agents/git_read/branches.h"
#include "core/agents/git_read/commits.h"
#include "core/agents/git_read/diff.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace {

namespace gr = fernwick::gitread;

constexpr int kMainCommits = 100000;
constexpr int kFeatureCommits = 600;
constexpr int kFeatureFiles = 300;
constexpr int kBranches = 5000;
constexpr int kLooseObjects = 20000;

std::map<std::string, std::string> Env(const std::string& home) {
  return {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"HOME", home},
          {"GIT_CONFIG_NOSYSTEM", "1"}};
}

std::string Git(const std::string& repo, std::vector<std::string> args, std::string_view input = {}) {
  base::ProcessOptions opts;
  args.insert(args.begin(), "git");
  opts.argv = args;
  opts.env = Env(repo);
  opts.dir = repo;
  opts.in = input.empty() ? base::Stdio::kNull : base::Stdio::kPipe;
  auto r = base::Run(opts, input, std::chrono::minutes(10));
  if (!r || !r->status.ok()) {
    std::fprintf(stderr, "bench_gitread: git %s failed: %s\n", args[1].c_str(),
                 r ? r->err.c_str() : r.error().message().c_str());
    std::exit(1);
  }
  return r->out;
}

std::string Sh(const std::string& repo, const std::string& command) {
  base::ProcessOptions opts;
  opts.argv = {"/bin/sh", "-c", command};
  opts.env = Env(repo);
  opts.dir = repo;
  auto r = base::Run(opts, "", std::chrono::minutes(10));
  if (!r || !r->status.ok()) {
    std::fprintf(stderr, "bench_gitread: %s failed\n", command.c_str());
    std::exit(1);
  }
  return r->out;
}

std::string Blob(int file, int version) {
  std::string s;
  for (int line = 0; line < 40; ++line) s += fmt::format("file {} line {} {}\n", file, line, line == version % 40 ? version : 0);
  return s;
}

// Writes the fast-import stream of the whole history to path, a megabyte at a
// time, so that this process never holds it (its peak memory is the reads').
void WriteStream(const std::string& path) {
  std::string s;
  auto flush = [&] {
    if (!base::AppendFile(path, s)) std::exit(1);
    s.clear();
  };
  auto commit = [&](const char* ref, int mark, int64_t when, int from, int file, int version) {
    const std::string blob = Blob(file, version);
    s += fmt::format("commit {}\nmark :{}\ncommitter Ada <ada@example.com> {} +0000\ndata 8\nc{:06}\n", ref, mark,
                     when, mark % 1000000);
    if (from) s += fmt::format("from :{}\n", from);
    s += fmt::format("M 100644 inline d{:02}/f{:02}.txt\ndata {}\n{}\n", file / 10 % 100, file % 10, blob.size(), blob);
  };
  for (int i = 1; i <= kMainCommits; ++i) {
    commit("refs/heads/main", i, 1600000000 + i * 10, i - 1, (i * 7) % 1000, i);
    if (s.size() > (1 << 20)) flush();
  }
  const int fork = kMainCommits - 1000;
  for (int j = 1; j <= kFeatureCommits; ++j)
    commit("refs/heads/feature", kMainCommits + j, 1600000000 + int64_t{kMainCommits} * 10 + j * 10 + 5,
           j == 1 ? fork : kMainCommits + j - 1, (j % kFeatureFiles) * 3 + 1, 1000000 + j);
  for (int b = 0; b < kBranches; ++b) s += fmt::format("reset refs/heads/topic/{:05}\nfrom :{}\n\n", b, 1 + b * 19);
  flush();
}

double PeakRSSMiB() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

template <typename T>
T Must(base::Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "bench_gitread: %s: %s\n", what, r.error().message().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

void Report(const char* name, const char* peer, int rounds, std::vector<double> ours, std::vector<double> git) {
  const double cold_ours = ours.front(), cold_git = git.front();
  ours.erase(ours.begin());
  git.erase(git.begin());
  const auto a = fernwick::bench::Of(ours), b = fernwick::bench::Of(git);
  std::string load = fernwick::bench::LoadAverages();
  if (!load.empty() && load.back() == '\n') load.pop_back();
  std::printf("%-9s cold %8.1f ms (git %8.1f)   warm median %8.1f ms [%.1f..%.1f]   git %8.1f ms [%.1f..%.1f]   "
              "ratio %.2f (goal <= 2)   rounds %d   load %s   peer: %s\n",
              name, cold_ours, cold_git, a.median, a.low, a.high, b.median, b.low, b.high, a.median / b.median,
              rounds, load.c_str(), peer);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 7;
  if (!base::LookPath("git")) {
    std::fprintf(stderr, "bench_gitread: the peer, git, is missing\n");
    return 1;
  }
  base::ScopedTempDir tmp("fw-bench-gitread-");
  const std::string repo = tmp.Sub("repo");
  (void)base::MkdirAll(repo);
  const auto t0 = std::chrono::steady_clock::now();
  Git(repo, {"init", "-q", "-b", "main"});
  const std::string stream = tmp.Sub("stream");
  WriteStream(stream);
  Sh(repo, "git fast-import --quiet < " + stream);
  (void)base::Remove(stream);
  Git(repo, {"pack-refs", "--all"});
  Git(repo, {"repack", "-adq"});
  std::printf("repository: %d commits on main, %d on feature over %d files, %d more branches (made in %.1f s)\n",
              kMainCommits, kFeatureCommits, kFeatureFiles, kBranches,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  gr::Pool pool;
  const base::Context ctx = base::Background();
  auto time = [](auto&& f) {
    const auto s = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count();
  };
  std::vector<double> log_ours, log_git, br_ours, br_git, diff_ours, diff_git;
  size_t log_n = 0, br_n = 0, files = 0;
  for (int r = 0; r < rounds; ++r) {
    log_ours.push_back(time([&] { log_n = Must(gr::Log(pool, ctx, repo, "main", "feature", 500), "log").size(); }));
    log_git.push_back(time([&] { Sh(repo, "git log --format=%H main..feature | head -500"); }));
    br_ours.push_back(time([&] { br_n = Must(gr::Branches(pool, ctx, repo), "branches").size(); }));
    br_git.push_back(time([&] { Git(repo, {"for-each-ref"}); }));
    diff_ours.push_back(time([&] {
      gr::DiffOptions opts{"main", "feature", {}, gr::DefaultExclude(), 0};
      files = Must(gr::Diff(pool, ctx, repo, opts), "diff").files.size();
    }));
    diff_git.push_back(time([&] { Git(repo, {"diff", "main...feature"}); }));
  }
  std::printf("results: log %zu commits, %zu branches, diff %zu files\n", log_n, br_n, files);
  Report("Log", "git log --format=%H main..feature | head -500", rounds, log_ours, log_git);
  Report("Branches", "git for-each-ref", rounds, br_ours, br_git);
  Report("Diff", "git diff main...feature", rounds, diff_ours, diff_git);

  const std::string blobs = tmp.Sub("blobs");
  (void)base::MkdirAll(blobs);
  std::string paths;
  for (int i = 0; i < kLooseObjects; ++i) {
    const std::string path = fmt::format("{}/b{:05}", blobs, i);
    if (!base::WriteFile(path, fmt::format("loose object {}\n", i))) std::exit(1);
    paths += path + "\n";
  }
  Git(repo, {"hash-object", "-w", "--stdin-paths"}, paths);
  (void)base::RemoveAll(blobs);
  std::vector<double> loose_ours, loose_git;
  for (int r = 0; r < rounds; ++r) {
    loose_ours.push_back(time([&] { br_n = Must(gr::Branches(pool, ctx, repo), "branches").size(); }));
    loose_git.push_back(time([&] { Git(repo, {"for-each-ref"}); }));
  }
  std::printf("then %d loose objects added\n", kLooseObjects);
  Report("Branches", "git for-each-ref, with the loose objects", rounds, loose_ours, loose_git);
  std::printf("peak resident memory of the reads: %.1f MiB (goal < 64)\n", PeakRSSMiB());
  return 0;
}
