// Git reading through gitread_probe, over repositories that the git command
// line makes in a temporary folder per test, with fixed names and times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace {

namespace fp = base::filepath;

std::map<std::string, std::string> GitEnv(const std::string& home, int64_t time) {
  const std::string when = std::to_string(time) + " +0000";
  return {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"HOME", home},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_AUTHOR_NAME", "Ada"},
          {"GIT_AUTHOR_EMAIL", "ada@example.com"},
          {"GIT_COMMITTER_NAME", "Ada"},
          {"GIT_COMMITTER_EMAIL", "ada@example.com"},
          {"GIT_AUTHOR_DATE", when},
          {"GIT_COMMITTER_DATE", when}};
}

struct Output {
  int code = -1;
  std::string out, err;
};

Output RunIn(const std::string& dir, std::vector<std::string> argv, const std::map<std::string, std::string>& env,
             std::string_view input = {}) {
  base::ProcessOptions opts;
  opts.argv = std::move(argv);
  opts.env = env;
  opts.dir = dir;
  opts.in = input.empty() ? base::Stdio::kNull : base::Stdio::kPipe;
  auto r = base::Run(opts, input, std::chrono::minutes(2));
  if (!r) return Output{-1, "", r.error().message()};
  return Output{r->status.code, r->out, r->err};
}

// A repository made by git in a temporary folder; each commit one minute
// after the last.
class Repo {
 public:
  explicit Repo(const base::ScopedTempDir& tmp, std::string name = "repo")
      : home_(tmp.path()), path_(tmp.Sub(name)) {
    EXPECT_TRUE(base::MkdirAll(path_).has_value());
    Git({"init", "-q", "-b", "main"});
  }
  const std::string& path() const { return path_; }

  std::string Git(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), "git");
    Output o = RunIn(path_, args, GitEnv(home_, time_), input);
    EXPECT_EQ(o.code, 0) << fmt::format("{}: {}", fmt::join(args, " "), o.err);
    return o.out;
  }
  void Write(const std::string& rel, std::string_view content) {
    ASSERT_TRUE(base::MkdirAll(fp::Dir(fp::Join(path_, rel))).has_value());
    ASSERT_TRUE(base::WriteFile(fp::Join(path_, rel), content).has_value());
  }
  // Commits everything; gives the new commit's hash.
  std::string Commit(const std::string& message) {
    time_ += 60;
    Git({"add", "-A"});
    Git({"commit", "-q", "--allow-empty", "-m", message});
    return Head();
  }
  std::string Head() { return Trimmed(Git({"rev-parse", "HEAD"})); }
  // Merges branch into the current one, one minute later.
  void Merge(const std::string& branch) {
    time_ += 60;
    Git({"merge", "-q", "--no-edit", branch});
  }
  void SetTime(int64_t t) { time_ = t; }

  static std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

 private:
  std::string home_, path_;
  int64_t time_ = 1700000000;
};

Output Probe(std::vector<std::string> args) {
  args.insert(args.begin(), GITREAD_PROBE);
  return RunIn("/", args, {{"PATH", "/usr/bin:/bin"}});
}

json::Value ProbeJSON(std::vector<std::string> args) {
  Output o = Probe(args);
  EXPECT_EQ(o.code, 0) << o.err;
  auto v = json::Read(o.out);
  EXPECT_TRUE(v.has_value()) << o.out;
  return v ? *v : json::Value();
}

std::string ProbeError(std::vector<std::string> args) {
  Output o = Probe(args);
  EXPECT_EQ(o.code, 1) << o.out;
  return Repo::Trimmed(o.err);
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---- Opening and refusals ----

TEST(GitReadOpen, RefusedLayoutsAndNames) {
  struct Case {
    const char* name;
    std::function<std::string(const base::ScopedTempDir&)> setup;  // gives the folder
    std::vector<std::string> args;  // after the folder; empty: branches
    std::string want;
  };
  auto repo_with = [](std::function<void(Repo&)> f) {
    return [f](const base::ScopedTempDir& tmp) {
      Repo r(tmp);
      r.Write("a.txt", "a\n");
      r.Commit("first");
      f(r);
      return r.path();
    };
  };
  const std::string uses = "gitread: this repository uses ";
  const std::string cannot = ", which Fernwick cannot read";
  const std::vector<Case> cases = {
      {"relative", [](const base::ScopedTempDir&) { return std::string("rel/x"); }, {},
       "gitread: refused folder \"rel/x\""},
      {"no .git", [](const base::ScopedTempDir& tmp) {
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("plain")).has_value());
         return tmp.Sub("plain");
       }, {}, "gitread: the folder is not a git repository"},
      {".git link", [](const base::ScopedTempDir& tmp) {
         Repo r(tmp, "real");
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("linked")).has_value());
         EXPECT_TRUE(base::Symlink(fp::Join(r.path(), ".git"), tmp.Sub("linked/.git")).has_value());
         return tmp.Sub("linked");
       }, {}, uses + "a .git entry that is a link" + cannot},
      {".git pipe", [](const base::ScopedTempDir& tmp) {
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("piped")).has_value());
         EXPECT_EQ(::mkfifo(tmp.Sub("piped/.git").c_str(), 0600), 0);
         return tmp.Sub("piped");
       }, {}, uses + "a .git entry that is not a file or a folder" + cannot},
      {"commondir", repo_with([](Repo& r) { r.Write(".git/commondir", "../elsewhere\n"); }), {},
       uses + "a .git folder with a commondir" + cannot},
      {"alternates", repo_with([](Repo& r) { r.Write(".git/objects/info/alternates", "/tmp/x/objects\n"); }), {},
       uses + "a repository that borrows objects from another (alternates)" + cannot},
      {"format 2", repo_with([](Repo& r) { r.Git({"config", "core.repositoryformatversion", "2"}); }), {},
       uses + "repository format 2" + cannot},
      {"unknown extension", repo_with([](Repo& r) {
         r.Git({"config", "core.repositoryformatversion", "1"});
         r.Git({"config", "extensions.frobnicate", "true"});
       }), {}, uses + "extensions.frobnicate" + cannot},
      {"include of a pipe", repo_with([](Repo& r) {
         const std::string pipe = fp::Join(fp::Dir(r.path()), "included");
         EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
         r.Git({"config", "include.path", pipe});
       }), {}, uses + "configuration that includes other files (include, includeIf)" + cannot},
      {"includeIf", repo_with([](Repo& r) { r.Git({"config", "includeIf.gitdir:/.path", "/etc/passwd"}); }), {},
       uses + "configuration that includes other files (include, includeIf)" + cannot},
      {"include written by hand", repo_with([](Repo& r) {
         auto config = base::ReadFile(fp::Join(r.path(), ".git/config"));
         r.Write(".git/config", config.value_or("") + "  [ InClude ]\n\tpath = /etc/passwd\n");
       }), {}, uses + "configuration that includes other files (include, includeIf)" + cannot},
      {"attributes file", repo_with([](Repo& r) {
         const std::string pipe = fp::Join(fp::Dir(r.path()), "attributes");
         EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
         r.Git({"config", "core.attributesFile", pipe});
       }), {}, uses + "an attributes file named in its configuration (core.attributesFile)" + cannot},
      {"no gitdir line", [](const base::ScopedTempDir& tmp) {
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("f")).has_value());
         EXPECT_TRUE(base::WriteFile(tmp.Sub("f/.git"), "not a gitdir\n").has_value());
         return tmp.Sub("f");
       }, {}, uses + "a .git file with no gitdir line" + cannot},
      {"gitdir outside worktrees", [](const base::ScopedTempDir& tmp) {
         Repo r(tmp, "real");
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("f")).has_value());
         EXPECT_TRUE(base::WriteFile(tmp.Sub("f/.git"), "gitdir: " + r.path() + "/.git\n").has_value());
         return tmp.Sub("f");
       }, {}, uses + "a .git file outside a worktrees folder" + cannot},
      {"worktree copy", [](const base::ScopedTempDir& tmp) {
         Repo r(tmp);
         r.Write("a.txt", "a\n");
         r.Commit("first");
         r.Git({"worktree", "add", "-q", tmp.Sub("wt"), "-b", "side"});
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("copy")).has_value());
         auto dotgit = base::ReadFile(tmp.Sub("wt/.git"));
         EXPECT_TRUE(base::WriteFile(tmp.Sub("copy/.git"), dotgit.value_or("")).has_value());
         return tmp.Sub("copy");
       }, {}, uses + "a .git file whose worktree entry does not name it" + cannot},
      {"worktree commondir elsewhere", [](const base::ScopedTempDir& tmp) {
         Repo r(tmp);
         r.Write("a.txt", "a\n");
         r.Commit("first");
         Repo other(tmp, "other");
         r.Git({"worktree", "add", "-q", tmp.Sub("wt"), "-b", "side"});
         EXPECT_TRUE(base::WriteFile(fp::Join(r.path(), ".git/worktrees/wt/commondir"), other.path() + "/.git\n")
                         .has_value());
         return tmp.Sub("wt");
       }, {}, uses + "a .git file whose commondir is not the folder above worktrees" + cannot},
      {"submodule copy", [](const base::ScopedTempDir& tmp) {
         Repo sub(tmp, "sub");
         sub.Write("s.txt", "s\n");
         sub.Commit("sub");
         Repo super(tmp, "super");
         super.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.path(), "mod"});
         super.Commit("add mod");
         EXPECT_TRUE(base::MkdirAll(tmp.Sub("super/copy")).has_value());
         auto dotgit = base::ReadFile(tmp.Sub("super/mod/.git"));
         EXPECT_TRUE(base::WriteFile(tmp.Sub("super/copy/.git"), dotgit.value_or("")).has_value());
         return tmp.Sub("super/copy");
       }, {}, uses + "a submodule folder whose storage names another folder" + cannot},
      {"no such ref", repo_with([](Repo&) {}), {"log", "nope", "main", "10"},
       "gitread: no such branch, tag or commit: nope"},
      {"refused ref", repo_with([](Repo&) {}), {"log", "main", "a..b", "10"}, "gitread: refused ref \"a..b\""},
      {"refused path", repo_with([](Repo&) {}), {"diff", "main", "main", "--path", "../x"},
       "gitread: refused path \"../x\""},
      {"refused pattern", repo_with([](Repo&) {}), {"diff", "main", "main", "--exclude", "["},
       "gitread: refused pattern \"[\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir tmp;
    const std::string folder = c.setup(tmp);
    std::vector<std::string> args;
    if (c.args.empty()) {
      args = {"branches", folder};
    } else {
      args = {c.args[0], folder};
      args.insert(args.end(), c.args.begin() + 1, c.args.end());
    }
    EXPECT_EQ(ProbeError(args), c.want);
  }
}

TEST(GitReadOpen, PipesWhereFilesBelongAreRefused) {
  for (const char* name : {"HEAD", "config", "packed-refs"}) {
    SCOPED_TRACE(name);
    base::ScopedTempDir tmp;
    Repo r(tmp);
    r.Commit("first");
    const std::string path = fp::Join(r.path(), ".git", name);
    (void)base::Remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ProbeError({"branches", r.path()}), "gitread: open " + path + ": Permission denied");
  }
  base::ScopedTempDir tmp;
  Repo r(tmp);
  const std::string head = r.Commit("first");
  const std::string object = fp::Join(r.path(), ".git/objects", head.substr(0, 2), head.substr(2));
  ASSERT_TRUE(base::Remove(object).has_value());
  ASSERT_EQ(::mkfifo(object.c_str(), 0600), 0);
  EXPECT_EQ(ProbeError({"log", r.path(), "main", "main", "1"}), "gitread: open " + object + ": Permission denied");
  const std::string branch = fp::Join(r.path(), ".git/refs/heads/main");
  ASSERT_TRUE(base::Remove(branch).has_value());
  ASSERT_EQ(::mkfifo(branch.c_str(), 0600), 0);
  for (const char* cmd : {"log", "branches"}) {
    SCOPED_TRACE(cmd);
    std::vector<std::string> args = {cmd, r.path()};
    if (std::string_view(cmd) == "log") args.insert(args.end(), {"main", "main", "1"});
    EXPECT_EQ(ProbeError(args), "gitread: open " + branch + ": Permission denied");
  }
}

// Links in the git folder that lead to another repository (its objects, a
// branch of it, its HEAD) are refused for every read, and nothing of that
// repository comes out; a link that stays inside the git folder is read.
TEST(GitReadOpen, LinksOutOfTheGitFolderAreRefused) {
  struct Case {
    const char* name;
    const char* entry;  // under .git, replaced by a link into the other repository's
    bool relative;
  } cases[] = {{"objects", "objects", false}, {"branch", "refs/heads/main", false}, {"HEAD", "HEAD", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir tmp;
    Repo other(tmp, "other");
    other.Write("secret.txt", "the other repository's file\n");
    const std::string theirs = other.Commit("theirs");
    Repo r(tmp);
    r.Write("a.txt", "a\n");
    const std::string ours = r.Commit("ours");
    const std::string entry = fp::Join(r.path(), ".git", c.entry);
    ASSERT_TRUE(base::RemoveAll(entry).has_value());
    const std::string target =
        c.relative ? fp::Join("../../other/.git", c.entry) : fp::Join(other.path(), ".git", c.entry);
    ASSERT_TRUE(base::Symlink(target, entry).has_value());
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"branches", r.path()}, {"log", r.path(), ours, "main", "10"}, {"diff", r.path(), ours, "main"}}) {
      Output o = Probe(args);
      EXPECT_EQ(o.code, 1) << args[0];
      EXPECT_EQ(Repo::Trimmed(o.err),
                "gitread: this repository uses a link in its git folder that leads out of it, which Fernwick cannot "
                "read")
          << args[0];
      EXPECT_EQ(o.out.find(theirs), std::string::npos) << args[0];
      EXPECT_EQ(o.out.find("secret"), std::string::npos) << args[0];
    }
  }
  base::ScopedTempDir tmp;
  Repo r(tmp);
  const std::string head = r.Commit("first");
  ASSERT_TRUE(base::Symlink("main", fp::Join(r.path(), ".git/refs/heads/alias")).has_value());
  json::Value log = ProbeJSON({"log", r.path(), "main~0", "alias", "10"});
  EXPECT_TRUE(log.IsArray() && log.array().empty());
  json::Value branches = ProbeJSON({"branches", r.path()});
  bool alias = false;
  for (const auto& b : branches.array()) alias |= b["name"].StringOr("") == "alias" && b["hash"].StringOr("") == head;
  EXPECT_TRUE(alias) << "a link that stays in the git folder is read";
}

TEST(GitReadOpen, ReadsWorktreesSubmodulesAndFormatOne) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  r.Write("a.txt", "a\n");
  const std::string first = r.Commit("first");
  r.Git({"worktree", "add", "-q", tmp.Sub("wt"), "-b", "side"});
  Repo sub(tmp, "sub");
  sub.Write("s.txt", "s\n");
  const std::string sub_head = sub.Commit("sub");
  r.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.path(), "mod"});
  r.Commit("add mod");

  json::Value wt = ProbeJSON({"branches", tmp.Sub("wt")});
  ASSERT_TRUE(wt.IsArray());
  bool side_current = false;
  for (const auto& b : wt.array()) side_current |= b["name"].StringOr("") == "side" && b["current"].BoolOr(false);
  EXPECT_TRUE(side_current);

  json::Value log = ProbeJSON({"log", fp::Join(r.path(), "mod"), "HEAD~0", "HEAD", "10"});
  EXPECT_TRUE(log.IsArray() && log.array().empty());
  json::Value mod = ProbeJSON({"branches", fp::Join(r.path(), "mod")});
  ASSERT_TRUE(mod.IsArray() && !mod.array().empty());
  EXPECT_EQ(mod[0]["hash"].StringOr(""), sub_head);

  r.Git({"config", "core.repositoryformatversion", "1"});
  json::Value one = ProbeJSON({"log", r.path(), first, "main", "10"});
  EXPECT_EQ(one.size(), 1u);
}

TEST(GitReadOpen, ObjectLimit) {
  constexpr size_t kLimit = 4194304;
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    base::ScopedTempDir tmp;
    Repo r(tmp);
    r.Write("keep.txt", "k\n");
    r.Commit("base");
    std::string fits(kLimit, 'x');
    fits[0] = '\0';  // binary: read whole, shown as a binary change
    r.Write("fits.bin", fits);
    std::string over(kLimit + 1, 'y');
    r.Write("over.txt", over);
    r.Commit("large files");
    if (packed) r.Git({"gc", "-q"});
    json::Value p = ProbeJSON({"diff", r.path(), "main~1", "main"});
    ASSERT_EQ(p["files"].size(), 1u);
    EXPECT_EQ(p["files"][0]["path"].StringOr(""), "fits.bin");
    EXPECT_TRUE(p["files"][0]["binary"].BoolOr(false));
    ASSERT_EQ(p["skipped"].size(), 1u);
    EXPECT_EQ(p["skipped"][0]["path"].StringOr(""), "over.txt");
    EXPECT_EQ(p["skipped"][0]["reason"].StringOr(""), "too large");
  }
  // A commit object above the limit cannot be read at all.
  base::ScopedTempDir tmp;
  Repo r(tmp);
  const std::string first = r.Commit("first");
  r.Write("msg", std::string(kLimit + 1, 'm'));
  r.Git({"commit", "-q", "--allow-empty", "-F", fp::Join(r.path(), "msg")});
  EXPECT_EQ(ProbeError({"log", r.path(), first, "main", "10"}), "gitread: the file is larger than the limit");
}

TEST(GitReadOpen, ShallowCloneMissesObjects) {
  base::ScopedTempDir tmp;
  Repo r(tmp, "origin");
  r.Write("a.txt", "1\n");
  r.Commit("c1");
  r.Git({"branch", "side"});
  for (int i = 2; i <= 4; ++i) {
    r.Write("a.txt", std::to_string(i) + "\n");
    r.Commit("c" + std::to_string(i));
  }
  Output clone = RunIn(tmp.path(),
                       {"git", "clone", "-q", "--depth", "1", "--no-single-branch", "file://" + r.path(), "shallow"},
                       GitEnv(tmp.path(), 1700000000));
  ASSERT_EQ(clone.code, 0) << clone.err;
  EXPECT_EQ(ProbeError({"log", tmp.Sub("shallow"), "origin/side", "origin/main", "10"}),
            "gitread: the repository is missing objects it needs, as a shallow clone does");
}

// ---- Log and branches ----

TEST(GitReadLog, MergesInCommitterTimeOrder) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  r.Write("a.txt", "a\n");
  r.Commit("root");
  r.Git({"checkout", "-q", "-b", "feature"});
  r.Write("f.txt", "1\n");
  r.Commit("f1");
  r.Git({"checkout", "-q", "-b", "topic"});
  r.Write("t.txt", "1\n");
  r.Commit("t1");
  r.Git({"checkout", "-q", "feature"});
  r.Write("f.txt", "2\n");
  r.Commit("f2");
  r.Git({"checkout", "-q", "main"});
  r.Write("m.txt", "1\n");
  r.Commit("m1");
  r.Git({"checkout", "-q", "feature"});
  r.Merge("main");
  r.Merge("topic");
  // Two commits with the same committer time, on both sides of a merge.
  r.SetTime(1800000000);
  r.Git({"checkout", "-q", "-b", "same"});
  r.Write("s.txt", "1\n");
  r.Commit("s1");
  r.SetTime(1800000000);
  r.Git({"checkout", "-q", "feature"});
  r.Write("g.txt", "1\n");
  r.Commit("g1");
  r.Merge("same");

  std::vector<std::pair<int64_t, std::string>> want;
  for (const auto& line : Lines(r.Git({"log", "--format=%ct %H", "main..feature"}))) {
    const size_t sp = line.find(' ');
    want.push_back({std::stoll(line.substr(0, sp)), line.substr(sp + 1)});
  }
  std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  json::Value log = ProbeJSON({"log", r.path(), "main", "feature", "100"});
  ASSERT_EQ(log.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(log[i]["hash"].StringOr(""), want[i].second) << i;
  EXPECT_EQ(log[0]["author"].StringOr(""), "Ada");

  EXPECT_EQ(ProbeJSON({"log", r.path(), "feature", "main", "100"}).size(), 0u);
  EXPECT_EQ(ProbeJSON({"log", r.path(), "feature", "feature", "100"}).size(), 0u);
}

TEST(GitReadLog, LimitsAndSubjects) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  // 600 commits on feature through fast-import, one second apart.
  std::string stream = "reset refs/heads/feature\n";
  for (int i = 0; i < 600; ++i) {
    std::string msg = i == 599 ? "\n\n  " + std::string(299, 'x') + "\xc3\xa9" + "tail\nbody\n" : "c" + std::to_string(i);
    stream += fmt::format("commit refs/heads/feature\nmark :{}\ncommitter Ada <ada@example.com> {} +0000\ndata {}\n{}\n",
                          i + 1, 1700000000 + i, msg.size(), msg);
    if (i > 0) stream += fmt::format("from :{}\n", i);
    stream += "\n";
  }
  r.Git({"fast-import", "--quiet"}, stream);
  r.Git({"branch", "-f", "main", "feature~599"});
  for (const char* limit : {"0", "-1", "1000"}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(ProbeJSON({"log", r.path(), "main", "feature", limit}).size(), 500u);
  }
  json::Value three = ProbeJSON({"log", r.path(), "main", "feature", "3"});
  ASSERT_EQ(three.size(), 3u);
  // The first non-empty line, cut to 300 bytes without half a character.
  EXPECT_EQ(three[0]["subject"].StringOr(""), std::string(299, 'x'));
  EXPECT_EQ(three[1]["subject"].StringOr(""), "c598");
}

TEST(GitReadLog, NamesResolve) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  const std::string c1 = r.Commit("one");
  const std::string c2 = r.Commit("two");
  const std::string c3 = r.Commit("three");
  r.Git({"branch", "x", c2});
  r.Git({"tag", "x", c1});                       // the branch shadows the tag
  r.Git({"tag", "-a", "v1", "-m", "tagged", c1});  // an annotated tag gives its commit
  struct Case {
    std::string base, head;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"x", "main", {c3}},
      {"v1", "x", {c2}},
      {"HEAD~2", "HEAD", {c3, c2}},
      {c1.substr(0, 7), "main~1", {c2}},
      {"main", "main", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + ".." + c.head);
    json::Value log = ProbeJSON({"log", r.path(), c.base, c.head, "10"});
    std::vector<std::string> got;
    for (const auto& e : log.array()) got.push_back(std::string(e["hash"].StringOr("")));
    EXPECT_EQ(got, c.want);
  }
}

TEST(GitReadBranches, LocalFirstAtMostFiveThousand) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  const std::string head = r.Commit("first");
  std::string refs;
  for (int i = 0; i < 4990; ++i) refs += fmt::format("create refs/heads/b{:05} {}\n", i, head);
  for (int i = 0; i < 1010; ++i) refs += fmt::format("create refs/remotes/origin/r{:05} {}\n", i, head);
  r.Git({"update-ref", "--stdin"}, refs);
  r.Git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/r00000"});
  r.Git({"tag", "v1"});
  json::Value b = ProbeJSON({"branches", r.path()});
  ASSERT_EQ(b.size(), 5000u);
  EXPECT_EQ(b[0]["name"].StringOr(""), "b00000");
  EXPECT_EQ(b[4990]["name"].StringOr(""), "main");
  EXPECT_TRUE(b[4990]["current"].BoolOr(false));
  EXPECT_EQ(b[4991]["name"].StringOr(""), "origin/r00000");
  EXPECT_TRUE(b[4991]["remote"].BoolOr(false));
  EXPECT_EQ(b[4999]["name"].StringOr(""), "origin/r00008");

  r.Git({"checkout", "-q", "--detach"});
  json::Value detached = ProbeJSON({"branches", r.path()});
  for (const auto& x : detached.array()) EXPECT_FALSE(x["current"].BoolOr(false)) << x["name"].StringOr("");
}

// ---- Diff ----

// Applies every shown file's diff at the merge base with git apply --check.
void ExpectApplies(Repo& r, const std::string& base, const std::string& head, const std::string& text) {
  r.Git({"checkout", "-q", "--detach", Repo::Trimmed(r.Git({"merge-base", base, head}))});
  Output o = RunIn(r.path(), {"git", "apply", "--check", "-"}, GitEnv("/tmp", 0), text);
  EXPECT_EQ(o.code, 0) << o.err << "\n" << text;
}

TEST(GitReadDiff, ExclusionsRenamesBinaryAndApply) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  std::string long_text;
  for (int i = 0; i < 20; ++i) long_text += fmt::format("line {}\n", i);
  r.Write("old/name.js", long_text);
  r.Write("src/main.js", "one\ntwo\nthree\n");
  r.Write("img.bin", std::string("\0\1\2", 3));
  r.Write("tail.txt", "no newline");
  r.Commit("base");
  r.Git({"checkout", "-q", "-b", "feature"});
  ASSERT_TRUE(base::Remove(fp::Join(r.path(), "old/name.js")).has_value());
  std::string edited = long_text;
  for (int i : {3, 9, 15}) {
    const std::string from = fmt::format("line {}\n", i);
    edited.replace(edited.find(from), from.size(), fmt::format("changed {}\n", i));
  }
  r.Write("lib/renamed.js", edited);  // 17 of 20 lines kept: about 80 % similar
  r.Write("src/main.js", "one\n2\nthree\nfour\n");
  r.Write("img.bin", std::string("\0\1\3", 3));
  r.Write("tail.txt", "no newline, still");
  for (const char* p : {"package-lock.json", "a/b/yarn.lock", "app.min.js", "node_modules/x/index.js",
                        "a/vendor/x.js", ".env", ".github/workflows/ci.yml", "src/.cache/x"})
    r.Write(p, "x\n");
  r.Write("srcx/c.js", "x\n");
  r.Write("odd\nname.min.js", "x\n");  // a control character wins over the exclusion
  r.Git({"add", "-A"});
  r.Git({"update-index", "--add", "--cacheinfo", "160000," + r.Head() + ",vendored"});
  r.Git({"commit", "-q", "-m", "feature"});  // not Commit: "add -A" would drop the link
  r.Git({"checkout", "-q", "main"});
  r.Write("main-only.txt", "m\n");
  r.Commit("main moves on");

  json::Value p = ProbeJSON({"diff", r.path(), "main", "feature", "--default-exclude"});
  std::map<std::string, std::string> skipped;
  for (const auto& s : p["skipped"].array()) skipped[std::string(s["path"].StringOr(""))] = std::string(s["reason"].StringOr(""));
  for (const char* path : {"package-lock.json", "a/b/yarn.lock", "app.min.js", "node_modules/x/index.js",
                           "a/vendor/x.js", ".env", ".github/workflows/ci.yml", "src/.cache/x"})
    EXPECT_EQ(skipped[path], "excluded") << path;
  EXPECT_EQ(skipped["odd\nname.min.js"], "name");
  EXPECT_EQ(skipped["vendored"], "submodule");
  // Set aside before rename detection, so listed before the exclusions.
  EXPECT_EQ(p["skipped"][0]["reason"].StringOr(""), "name");
  EXPECT_EQ(p["skipped"][1]["reason"].StringOr(""), "submodule");
  std::map<std::string, json::Value> files;
  for (const auto& f : p["files"].array()) files[std::string(f["path"].StringOr(""))] = f;
  ASSERT_EQ(files.size(), 5u) << json::Write(p).value_or("");
  EXPECT_EQ(files["lib/renamed.js"]["status"].StringOr(""), "renamed");
  EXPECT_EQ(files["lib/renamed.js"]["from"].StringOr(""), "old/name.js");
  EXPECT_EQ(files["src/main.js"]["status"].StringOr(""), "modified");
  EXPECT_EQ(files["src/main.js"]["added"].IntOr(-1), 2);
  EXPECT_EQ(files["src/main.js"]["deleted"].IntOr(-1), 1);
  EXPECT_TRUE(files["img.bin"]["binary"].BoolOr(false));
  EXPECT_EQ(files.count("main-only.txt"), 0u);

  // Folder paths: a file under one passes, a sibling with a longer name does not, a rename
  // passes by its old path.
  json::Value under = ProbeJSON({"diff", r.path(), "main", "feature", "--path", "src", "--path", "old"});
  std::vector<std::string> shown;
  for (const auto& f : under["files"].array()) shown.push_back(std::string(f["path"].StringOr("")));
  EXPECT_EQ(shown, (std::vector<std::string>{"lib/renamed.js", "src/.cache/x", "src/main.js"}));

  Output text = Probe({"diff", r.path(), "main", "feature", "--default-exclude", "--text"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("rename from old/name.js\nrename to lib/renamed.js\n"), std::string::npos);
  EXPECT_NE(text.out.find("Binary files a/img.bin and b/img.bin differ\n"), std::string::npos);
  EXPECT_NE(text.out.find("\\ No newline at end of file\n"), std::string::npos);
  // The binary file is left to git apply's check of its header alone.
  ExpectApplies(r, "main", "feature", text.out.substr(0, text.out.find("diff --git a/img.bin")) +
                                          text.out.substr(text.out.find("diff --git a/old/")));
}

TEST(GitReadDiff, RenamesFromSixtyPercent) {
  struct Case {
    int kept;  // of 20 lines
    std::vector<std::string> statuses;
  };
  const std::vector<Case> cases = {{12, {"renamed"}}, {8, {"deleted", "added"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    base::ScopedTempDir tmp;
    Repo r(tmp);
    std::string old_text, new_text;
    for (int i = 1; i <= 20; ++i) {
      old_text += fmt::format("original line number {} of the file\n", i);
      new_text += i <= c.kept ? fmt::format("original line number {} of the file\n", i) : fmt::format("replaced {}\n", i);
    }
    r.Write("a.txt", old_text);
    r.Commit("base");
    ASSERT_TRUE(base::Remove(fp::Join(r.path(), "a.txt")).has_value());
    r.Write("b.txt", new_text);
    r.Commit("move");
    json::Value p = ProbeJSON({"diff", r.path(), "main~1", "main"});
    std::vector<std::string> got;
    for (const auto& f : p["files"].array()) got.push_back(std::string(f["status"].StringOr("")));
    EXPECT_EQ(got, c.statuses);
  }
}

TEST(GitReadDiff, ApplyAcrossShapes) {
  // Additions, deletions, mode changes, links, empty files and edits at
  // both ends and in the middle of long files.
  base::ScopedTempDir tmp;
  Repo r(tmp);
  std::string big;
  for (int i = 0; i < 200; ++i) big += fmt::format("row {}\n", i % 37);
  r.Write("big.txt", big);
  r.Write("gone.txt", "bye\n");
  r.Write("run.sh", "echo hi\n");
  r.Write("empty-gone", "");
  r.Commit("base");
  std::string edited = "first\n" + big.substr(big.find('\n') + 1);
  edited.insert(edited.size() / 2, "middle insert\n");
  edited += "last";
  r.Write("big.txt", edited);
  ASSERT_TRUE(base::Remove(fp::Join(r.path(), "gone.txt")).has_value());
  ASSERT_TRUE(base::Remove(fp::Join(r.path(), "empty-gone")).has_value());
  ASSERT_TRUE(base::Chmod(fp::Join(r.path(), "run.sh"), 0755).has_value());
  r.Write("new.txt", "hello\nworld\n");
  r.Write("empty-new", "");
  ASSERT_TRUE(base::Symlink("new.txt", fp::Join(r.path(), "link")).has_value());
  r.Commit("change");
  Output text = Probe({"diff", r.path(), "main~1", "main", "--text"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("old mode 100644\nnew mode 100755\n"), std::string::npos);
  EXPECT_NE(text.out.find("new file mode 120000\n"), std::string::npos);
  ExpectApplies(r, "main~1", "main", text.out);
}

TEST(GitReadDiff, BoundsOfSkippedAndBytes) {
  base::ScopedTempDir tmp;
  Repo r(tmp);
  r.Commit("base");
  for (int i = 0; i < 600; ++i) r.Write(fmt::format("dist/f{:03}.min.js", i), "x\n");
  r.Write("a-large.txt", std::string(4000, 'a') + "\n");
  r.Write("b-small.txt", "small\n");
  r.Commit("many");
  json::Value p = ProbeJSON({"diff", r.path(), "main~1", "main", "--default-exclude"});
  EXPECT_EQ(p["skipped"].size(), 500u);
  EXPECT_EQ(p["skippedMore"].IntOr(0), 100);
  EXPECT_FALSE(p["truncated"].BoolOr(false));

  json::Value small = ProbeJSON({"diff", r.path(), "main~1", "main", "--default-exclude", "--max-bytes", "1000"});
  ASSERT_EQ(small["files"].size(), 1u);
  EXPECT_EQ(small["files"][0]["path"].StringOr(""), "b-small.txt");
  EXPECT_TRUE(small["truncated"].BoolOr(false));
  EXPECT_EQ(small["skipped"][0]["path"].StringOr(""), "a-large.txt");
  EXPECT_EQ(small["skipped"][0]["reason"].StringOr(""), "limit");

  json::Value under = ProbeJSON({"diff", r.path(), "main~1", "main", "--path", "./dist//", "--max-bytes", "0"});
  EXPECT_EQ(under["files"].size(), 600u);
  json::Value same = ProbeJSON({"diff", r.path(), "main", "main"});
  EXPECT_EQ(same["files"].size(), 0u);
  EXPECT_EQ(same["mergeBase"].StringOr(""), same["head"].StringOr("x"));

  Repo lone(tmp, "lone");
  lone.Commit("a");
  lone.Git({"checkout", "-q", "--orphan", "other"});
  lone.Commit("b");
  EXPECT_EQ(ProbeError({"diff", lone.path(), "main", "other"}), "gitread: the two commits share no history");
}

// ---- Git context and prompt ----

TEST(GitReadContext, Texts) {
  base::ScopedTempDir tmp;
  EXPECT_TRUE(base::MkdirAll(tmp.Sub("plain")).has_value());
  Output plain = Probe({"context", tmp.Sub("plain")});
  EXPECT_EQ(plain.out, "The folder is not a git repository, so name only file sources.");

  Repo r(tmp);
  r.Write("a.txt", "a\n");
  const std::string only = r.Commit("only");
  Output one = Probe({"context", r.path()});
  EXPECT_EQ(one.out, fmt::format("Git: the folder is on branch \"main\" at commit {}. Branches: main.\n\n"
                                 "Fernwick could not compare main with main~1 (one of them does not exist). "
                                 "Name the range you need as a git source.",
                                 only.substr(0, 12)));

  r.Git({"checkout", "-q", "-b", "feature"});
  r.Write("package-lock.json", "{}\n");
  r.Write("src/app.js", "let a = 1;\n");
  const std::string head = r.Commit("Add the app");
  Output ctx = Probe({"context", r.path()});
  ASSERT_EQ(ctx.code, 0) << ctx.err;
  EXPECT_TRUE(ctx.out.starts_with(fmt::format(
      "Git: the folder is on branch \"feature\" at commit {}. Branches: feature, main.", head.substr(0, 12))))
      << ctx.out;
  EXPECT_NE(ctx.out.find("### Commits: feature since it left main (newest first)\n\n" + head.substr(0, 12) +
                         " 2023-11-14 Ada: Add the app\n"),
            std::string::npos)
      << ctx.out;
  EXPECT_NE(ctx.out.find("### Diff: feature since it left main (git diff main...feature)"), std::string::npos);
  EXPECT_NE(ctx.out.find("```diff\ndiff --git a/src/app.js b/src/app.js\n"), std::string::npos);
  EXPECT_NE(ctx.out.find("Left out of this diff: package-lock.json (excluded)."), std::string::npos);

  // A long line of work: 50 commit lines and a note, and a diff cut at the
  // default limit.
  for (int i = 0; i < 51; ++i) r.Commit("more " + std::to_string(i));
  std::string big;
  for (int i = 0; i < 12000; ++i) big += fmt::format("row {} of a long generated file\n", i);
  r.Write("src/big.txt", big);
  r.Commit("big");
  Output many = Probe({"context", r.path()});
  EXPECT_NE(many.out.find("(more commits not shown)\n"), std::string::npos);
  EXPECT_EQ(Lines(many.out.substr(many.out.find("### Commits"), many.out.find("(more commits") -
                                                                    many.out.find("### Commits")))
                .size(),
            51u);  // the heading and 50 commit lines
  EXPECT_NE(many.out.find("Only the first 256 KB of the diff fit here; read the other changed files yourself.\n\n"),
            std::string::npos);
  EXPECT_NE(many.out.find("src/big.txt (limit)"), std::string::npos);

  r.Git({"checkout", "-q", "--detach"});
  Output detached = Probe({"context", r.path()});
  EXPECT_TRUE(detached.out.starts_with(
      "Git: the folder is on a commit with no branch name (detached HEAD). Branches: feature, main.\n\n"
      "### Commits: HEAD since it left main (newest first)"))
      << detached.out.substr(0, 300);
  r.Git({"checkout", "-q", "feature"});

  Output prompt = Probe({"prompt", "read", r.path(), "--request", "  What changed?  ", "--schema",
                         R"({"type":"string"})", "--sources"});
  ASSERT_EQ(prompt.code, 0) << prompt.err;
  EXPECT_NE(prompt.out.find("- You cannot run commands, and you cannot change any file.\n\n## Request\n\nWhat changed?\n"),
            std::string::npos);
  EXPECT_NE(prompt.out.find("## The folder\n\nThe current folder is named \"repo\".\n\nGit: the folder is on branch"),
            std::string::npos);
  EXPECT_NE(prompt.out.find(R"("required":["data","sources"],"properties":{"data":{"type":"string"},)"),
            std::string::npos);
}

}  // namespace

// ---- Sources an agent's answer names ----

namespace {

// Expands sources (a JSON list) over folder: the sources, or the refusal as
// "<code> <text>".
json::Value Expand(const std::string& folder, const std::string& sources) {
  return ProbeJSON({"expand", folder, sources});
}
std::string ExpandError(const std::string& folder, const std::string& sources) {
  return ProbeError({"expand", folder, sources});
}

std::string FileRef(const std::string& id, const std::string& path, int first = 0, int last = 0) {
  return fmt::format(R"({{"id":{},"kind":"file","path":{},"first":{},"last":{}}})", json::Quoted(id),
                     json::Quoted(path), first, last);
}

}  // namespace

TEST(Sources, RefusedBeforeReading) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.txt"), "one\n"));
  std::vector<std::string> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(FileRef("s" + std::to_string(i), "a.txt"));
  struct Case {
    std::string folder, sources, error;
  } cases[] = {
      {tmp.Sub("gone"), "[]", ""},
      {tmp.Sub("gone"), "[" + FileRef("a", "a.txt") + "]",
       "folder_missing Fernwick cannot find the folder gone. It may have been moved or renamed."},
      {tmp.path(), "[" + fmt::format("{}", fmt::join(seventeen, ",")) + "]",
       "result_invalid The agent named more than 16 sources."},
      {tmp.path(), "[" + FileRef("a.b", "a.txt") + "]", R"(result_invalid The agent named a source with an unusable id "a.b".)"},
      {tmp.path(), "[" + FileRef("", "a.txt") + "]", R"(result_invalid The agent named a source with an unusable id "".)"},
      {tmp.path(), "[" + FileRef(std::string(65, 'x'), "a.txt") + "]",
       "result_invalid The agent named a source with an unusable id \"" + std::string(65, 'x') + "\"."},
      {tmp.path(), "[" + FileRef("a", "a.txt") + "," + FileRef("a", "a.txt") + "]",
       R"(result_invalid The agent named a source with an unusable id "a".)"},
      {tmp.path(), R"([{"id":"a","kind":"url"}])", R"(result_invalid The agent named a source of an unknown kind "url".)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources.substr(0, 80));
    if (c.error.empty()) {
      EXPECT_EQ(Expand(c.folder, c.sources).size(), 0u);
    } else {
      EXPECT_EQ(ExpandError(c.folder, c.sources), c.error);
    }
  }
  // Ids of one letter, of every allowed character and of 64 characters.
  json::Value ok = Expand(tmp.path(), "[" + FileRef("a", "a.txt") + "," + FileRef("Az09_-", "./a.txt") + "," +
                                          FileRef(std::string(64, 'y'), "a.txt") + "]");
  ASSERT_EQ(ok.size(), 3u);
  EXPECT_EQ(ok[1]["path"].string(), "a.txt");
  EXPECT_EQ(ok[1]["text"].string(), "one\n");
}

TEST(Sources, FilePathsDotsAndLinks) {
  base::ScopedTempDir tmp;
  const std::string dir = tmp.Sub("work");
  ASSERT_TRUE(base::MkdirAll(dir + "/src/.cache"));
  ASSERT_TRUE(base::MkdirAll(dir + "/.secrets"));
  ASSERT_TRUE(base::MkdirAll(dir + "/sub"));
  ASSERT_TRUE(base::WriteFile(dir + "/.env", "TOKEN=1\n"));
  ASSERT_TRUE(base::WriteFile(dir + "/src/.cache/x", "x\n"));
  ASSERT_TRUE(base::WriteFile(dir + "/.secrets/key", "k\n"));
  ASSERT_TRUE(base::WriteFile(dir + "/src/app.js", "a\nb\n"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("outside.txt"), "o\n"));
  ASSERT_TRUE(base::Symlink(".secrets", dir + "/keys"));
  ASSERT_TRUE(base::Symlink("src/app.js", dir + "/app-link.js"));
  ASSERT_TRUE(base::Symlink("../outside.txt", dir + "/out.txt"));
  auto dot = [](std::string_view q) {
    return fmt::format("The agent asked for {}, and Fernwick blocks files and folders starting with a dot.", q);
  };
  auto outside = [](std::string_view q) {
    return fmt::format("The agent asked for {}, which is not a file inside the folder.", q);
  };
  struct Case {
    std::string path, error;
  } cases[] = {
      {".env", dot("\".env\"")},
      {"src/.cache/x", dot("\"src/.cache/x\"")},
      {"keys/key", dot("\"keys/key\"")},
      {"out.txt", dot("\"out.txt\"")},
      {"../outside.txt", outside("\"../outside.txt\"")},
      {"/etc/passwd", outside("\"/etc/passwd\"")},
      {"src\\app.js", outside("\"src\\\\app.js\"")},
      {"C:app.js", outside("\"C:app.js\"")},
      {"missing.js", "The agent named \"missing.js\", which does not exist in the folder."},
      {"sub", "The agent asked for \"sub\", which is not a plain file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExpandError(dir, "[" + FileRef("a", c.path) + "]"), "source_refused " + c.error);
  }
  // A link to a file inside the folder reads that file.
  json::Value linked = Expand(dir, "[" + FileRef("a", "app-link.js") + "]");
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0]["text"].string(), "a\nb\n");
}

TEST(Sources, LineRanges) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("five.txt"), "1\n2\n3\n4\nlast"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("long.txt"), std::string(5 << 20, 'x') + "\nsecond\n"));
  struct Case {
    std::string path;
    int first, last;
    std::string text;
    int64_t from, to;
    bool truncated;
  } cases[] = {
      {"five.txt", 0, 0, "1\n2\n3\n4\nlast", 1, 5, false},
      {"five.txt", 2, 3, "2\n3\n", 2, 3, false},
      {"five.txt", 4, 0, "4\nlast", 4, 5, false},
      {"five.txt", 10, 0, "", 10, 9, false},
      {"long.txt", 1, 1, std::string(4 << 20, 'x'), 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.first) + "-" + std::to_string(c.last));
    json::Value got = Expand(tmp.path(), "[" + FileRef("a", c.path, c.first, c.last) + "]");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["text"].string(), c.text);
    EXPECT_EQ(got[0]["bytes"].IntOr(-1), static_cast<int64_t>(c.text.size()));
    EXPECT_EQ(got[0]["lines"][0].IntOr(-1), c.from);
    EXPECT_EQ(got[0]["lines"][1].IntOr(-1), c.to);
    EXPECT_EQ(got[0]["truncated"].BoolOr(false), c.truncated);
    EXPECT_EQ(got[0]["url"].string(), "mem://a");
    EXPECT_TRUE(got[0]["skipped"].IsArray());
  }
}

TEST(Sources, GitRanges) {
  base::ScopedTempDir tmp;
  Repo r(tmp, "origin");
  r.Write("a.txt", "1\n");
  const std::string c1 = r.Commit("c1");
  r.Git({"branch", "side"});
  r.Write("a.txt", "2\n");
  r.Write(".env", "x\n");
  const std::string c2 = r.Commit("c2");
  r.Write("b.txt", "3\n");
  r.Commit("c3");
  json::Value got = Expand(r.path(), R"([{"id":"g","kind":"git","base":")" + c1 + R"(","head":")" + c2 + R"("}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["base"].string(), c1);
  EXPECT_EQ(got[0]["head"].string(), c2);
  EXPECT_NE(got[0]["text"].string().find("+2\n"), std::string::npos) << got[0]["text"].string();
  EXPECT_EQ(got[0]["text"].string().find(".env"), std::string::npos);
  ASSERT_EQ(got[0]["skipped"].size(), 1u);
  EXPECT_EQ(got[0]["skipped"][0].string(), ".env");

  Output clone = RunIn(tmp.path(), {"git", "clone", "-q", "--depth", "1", "--no-single-branch", "file://" + r.path(), "shallow"},
                       GitEnv(tmp.path(), 1700000000));
  ASSERT_EQ(clone.code, 0) << clone.err;
  const std::string plain = tmp.Sub("plain");
  ASSERT_TRUE(base::MkdirAll(plain));
  struct Case {
    std::string folder, base, head, error;
  } cases[] = {
      {tmp.Sub("shallow"), "origin/side", "origin/main",
       "source_unsupported This repository is missing commits Fernwick needs, as a shallow clone is. Fetch its full "
       "history, then try again."},
      {r.path(), "no-such", c2, "source_refused The agent named a branch or commit that does not exist in this folder."},
      {r.path(), "-x", c2, R"(source_refused The agent asked for the ref "-x", which Fernwick does not read.)"},
      {plain, "main", "main", "source_refused The agent named a git range, but this folder is not a git repository."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ExpandError(c.folder, R"([{"id":"g","kind":"git","base":")" + c.base + R"(","head":")" + c.head + R"("}])"),
              c.error);
  }
}
