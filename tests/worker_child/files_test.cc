// File operations of the worker, against the built program: the confined
// form beneath a root, the full form, the limits and the page role's
// missing services.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "tests/worker_child/worker_child.h"

namespace fernwick::testing {
namespace {

// A root with a file, a folder, a link pointing inside, and the denied
// folder (the configuration folder) beside them.
struct Tree {
  TempDir tmp;
  std::string root = tmp.path() + "/root";
  std::string deny = tmp.path() + "/root/config";
  Tree() {
    EXPECT_TRUE(base::MkdirAll(root + "/docs", 0755));
    EXPECT_TRUE(base::MkdirAll(deny, 0700));
    EXPECT_TRUE(base::WriteFile(root + "/docs/a.txt", "alpha", 0644));
    EXPECT_TRUE(base::WriteFile(root + "/.env", "secret", 0644));
    EXPECT_TRUE(base::Symlink(root + "/docs", root + "/inside"));
  }
};

std::string Answer(WorkerChild& w, const std::string& id, const std::string& call, const std::string& root,
                   const std::string& path, const std::string& deny, bool full = false, const std::string& data = "") {
  return w.Ask(FSLine(id, call, root, path, deny, full, data));
}

std::string Code(const std::string& id, const std::string& code) {
  return R"({"id":")" + id + R"(","done":true,"code":")" + code + "\"}";
}

// A relative path of n bytes made of names short enough for the file system.
std::string PathOfBytes(size_t n) {
  std::string p;
  while (p.size() + 201 < n) p += std::string(200, 'a') + "/";
  return p + std::string(n - p.size(), 'b');
}

TEST(WorkerFiles, ConfinedPathsThatAreRefused) {
  Tree t;
  struct Case {
    std::string call, path, want;
  };
  std::vector<Case> cases = {
      {"read", ".env", "permission_denied"},
      {"read", "a//b", "permission_denied"},
      {"read", "docs/", "permission_denied"},
      {"read", "docs/../docs/a.txt", "permission_denied"},
      {"stat", PathOfBytes(1025), "permission_denied"},
      {"read", "inside/a.txt", "permission_denied"},  // a link, even one pointing inside
      {"stat", "inside", "permission_denied"},
      {"list", "config", "permission_denied"},  // the denied folder below the root
      {"write", "config/x", "permission_denied"},
      {"read", "/etc/passwd", "permission_denied"},
      {"read", "", "invalid"},
  };
  WorkerChild w("--app-worker");
  int n = 0;
  for (const Case& c : cases) {
    std::string id = "p" + std::to_string(n++);
    EXPECT_EQ(Answer(w, id, c.call, t.root, c.path, t.deny), Code(id, c.want)) << c.call << " " << c.path.substr(0, 40);
  }
  // 1,024 bytes is still a path: it does not exist.
  EXPECT_EQ(Answer(w, "ok", "stat", t.root, PathOfBytes(1024), t.deny), R"({"id":"ok","done":true,"value":null})");
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, RootInsideTheDeniedFolderRefusesEveryPath) {
  Tree t;
  WorkerChild w("--app-worker");
  int n = 0;
  for (std::string call : {"list", "stat", "read", "write", "mkdir"}) {
    std::string id = "d" + std::to_string(n++);
    EXPECT_EQ(Answer(w, id, call, t.deny, "x", t.deny), Code(id, "permission_denied")) << call;
  }
  // A denied item that does not exist refuses too.
  EXPECT_EQ(Answer(w, "gone", "stat", t.root, "docs", t.tmp.path() + "/missing"), Code("gone", "permission_denied"));
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, ConfinedCallsAtWork) {
  Tree t;
  WorkerChild w("--app-worker");
  EXPECT_EQ(Answer(w, "r", "read", t.root, "docs/a.txt", t.deny),
            R"({"id":"r","done":true,"value":")" + base::Base64Encode("alpha") + "\"}");
  std::string list = Answer(w, "l", "list", t.root, "", t.deny);
  // Dot entries and links are left out; the denied folder is a plain folder here.
  EXPECT_NE(list.find(R"("name":"docs","kind":"directory")"), std::string::npos) << list;
  EXPECT_EQ(list.find(".env"), std::string::npos) << list;
  EXPECT_EQ(list.find("inside"), std::string::npos) << list;
  EXPECT_NE(Answer(w, "s", "stat", t.root, "", t.deny).find(R"("value":{"name":"","kind":"directory")"),
            std::string::npos);
  EXPECT_EQ(Answer(w, "m", "stat", t.root, "docs/missing", t.deny), R"({"id":"m","done":true,"value":null})");
  EXPECT_EQ(Answer(w, "mk", "mkdir", t.root, "new/deeper", t.deny), R"({"id":"mk","done":true})");
  EXPECT_TRUE(base::IsDir(t.root + "/new/deeper"));
  EXPECT_EQ(Answer(w, "mf", "mkdir", t.root, "docs/a.txt", t.deny), Code("mf", "permission_denied"));
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, WritesKeepTheModeOfWhatTheyReplace) {
  Tree t;
  ASSERT_TRUE(base::WriteFile(t.root + "/docs/private.txt", "old", 0600));
  ::umask(022);
  WorkerChild w("--app-worker");
  std::string data = base::Base64Encode("new");
  EXPECT_EQ(Answer(w, "w1", "write", t.root, "docs/private.txt", t.deny, false, data), R"({"id":"w1","done":true})");
  EXPECT_EQ(Answer(w, "w2", "write", t.root, "docs/fresh.txt", t.deny, false, data), R"({"id":"w2","done":true})");
  EXPECT_EQ(Answer(w, "w3", "write", t.root, "docs", t.deny, false, data), Code("w3", "invalid"));
  EXPECT_EQ(Answer(w, "w4", "write", t.root, "nofolder/x.txt", t.deny, false, data), Code("w4", "io_error"));
  EXPECT_EQ(base::ReadFile(t.root + "/docs/private.txt").value_or(""), "new");
  EXPECT_EQ(base::Stat(t.root + "/docs/private.txt")->perm(), 0600u);
  EXPECT_EQ(base::Stat(t.root + "/docs/fresh.txt")->perm(), 0644u);
  auto left = base::ListDir(t.root + "/docs");
  for (const auto& e : *left) EXPECT_FALSE(e.name.starts_with(".wisp-")) << e.name;
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, SizeAndCountLimits) {
  Tree t;
  const size_t k16 = size_t{16} << 20;
  ASSERT_TRUE(base::WriteFile(t.root + "/exact.bin", std::string(k16, 'x'), 0644));
  ASSERT_TRUE(base::WriteFile(t.root + "/over.bin", std::string(k16 + 1, 'x'), 0644));
  ASSERT_TRUE(base::MkdirAll(t.root + "/many", 0755));
  for (int i = 0; i < 6000; ++i) ASSERT_TRUE(base::WriteFile(t.root + "/many/f" + std::to_string(i), "", 0644));
  WorkerChild w("--page-worker");
  std::string exact = Answer(w, "e", "read", t.root, "exact.bin", t.deny);
  EXPECT_EQ(exact.size(), std::string(R"({"id":"e","done":true,"value":""})").size() + k16 / 3 * 4 + 4);
  EXPECT_EQ(Answer(w, "o", "read", t.root, "over.bin", t.deny), Code("o", "too_large"));
  std::string many = Answer(w, "n", "list", t.root, "many", t.deny);
  size_t entries = 0;
  for (size_t at = many.find("\"name\""); at != std::string::npos; at = many.find("\"name\"", at + 1)) ++entries;
  EXPECT_EQ(entries, 5000u);
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, ANamedPipeNeverBlocksTheLoop) {
  Tree t;
  ASSERT_EQ(::mkfifo((t.root + "/docs/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((t.tmp.path() + "/pipe").c_str(), 0644), 0);
  WorkerChild w("--app-worker");
  EXPECT_EQ(Answer(w, "f1", "read", t.root, "docs/pipe", t.deny), Code("f1", "invalid"));
  EXPECT_EQ(Answer(w, "f2", "read", "", t.tmp.path() + "/pipe", t.deny, true), Code("f2", "invalid"));
  EXPECT_EQ(Answer(w, "f3", "write", t.root, "docs/pipe", t.deny, false, "eA=="), Code("f3", "invalid"));
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, FullFormPathsAndTheDeniedItem) {
  Tree t;
  std::string outside = t.tmp.path() + "/outside";
  ASSERT_TRUE(base::MkdirAll(outside, 0755));
  ASSERT_TRUE(base::WriteFile(outside + "/b.txt", "beta", 0644));
  ASSERT_TRUE(base::Symlink(outside, t.tmp.path() + "/link"));
  WorkerChild w("--app-worker", {{"HOME", t.tmp.path()}, {"XDG_DATA_HOME", t.tmp.path() + "/share"}});
  struct Case {
    std::string call, path;
    std::string code;   // the code answered, or "" for an answer holding
    std::string holds;  // this text
  };
  std::vector<Case> cases = {
      {"read", t.tmp.path() + "/link/b.txt", "", base::Base64Encode("beta")},  // a link is followed
      {"stat", t.tmp.path() + "/no/such/thing", "", R"("value":null)"},
      {"stat", t.tmp.path() + "/link", "", R"("name":"link","kind":"directory")"},
      {"read", t.deny + "/x", "permission_denied", ""},
      {"list", t.tmp.path() + "/root/../root/config", "invalid", ""},
      {"read", "relative/path", "invalid", ""},
      {"remove", t.root, "permission_denied", ""},  // it holds the denied folder
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string id = "u" + std::to_string(n++);
    std::string got = Answer(w, id, c.call, "", c.path, t.deny, true);
    if (!c.code.empty())
      EXPECT_EQ(got, Code(id, c.code)) << c.call << " " << c.path;
    else
      EXPECT_NE(got.find(c.holds), std::string::npos) << c.call << " " << c.path << ": " << got;
  }
  // A link removed goes to the Trash itself; its target stays.
  EXPECT_EQ(Answer(w, "rm", "remove", "", t.tmp.path() + "/link", t.deny, true), R"({"id":"rm","done":true})");
  EXPECT_FALSE(base::Lstat(t.tmp.path() + "/link").has_value());
  EXPECT_TRUE(base::IsRegular(outside + "/b.txt"));
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, PageRoleHasNoTrashOrBookmarks) {
  Tree t;
  WorkerChild w("--page-worker");
  EXPECT_EQ(Answer(w, "x1", "remove", t.root, "docs/a.txt", t.deny), Code("x1", "unavailable"));
  EXPECT_EQ(Answer(w, "x2", "remove", "", t.root + "/docs/a.txt", t.deny, true), Code("x2", "unavailable"));
  EXPECT_EQ(Answer(w, "x3", "bookmark", "", t.root + "/docs/a.txt", t.deny), Code("x3", "unavailable"));
  EXPECT_EQ(Answer(w, "x4", "resolve-bookmark", "", "", t.deny, false, "eA=="), Code("x4", "unavailable"));
  EXPECT_TRUE(base::IsRegular(t.root + "/docs/a.txt"));
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerFiles, BookmarksAndCopiesInTheAppRole) {
  Tree t;
  WorkerChild w("--app-worker");
  std::string mark = Answer(w, "b1", "bookmark", "", t.root + "/docs/a.txt", t.deny);
  size_t at = mark.find(R"("value":")");
  ASSERT_NE(at, std::string::npos) << mark;
  std::string data = mark.substr(at + 9, mark.find('"', at + 9) - at - 9);
  EXPECT_EQ(Answer(w, "b2", "resolve-bookmark", "", "", t.deny, false, data),
            R"({"id":"b2","done":true,"value":)" + Quote(t.root + "/docs/a.txt") + "}");
  EXPECT_EQ(Answer(w, "b3", "bookmark", "", t.deny + "/x", t.deny), Code("b3", "permission_denied"));
  // A copy of a folder that holds the denied one is refused; of another, made.
  EXPECT_EQ(Answer(w, "c1", "copy-view", t.root, t.tmp.path() + "/view1", t.deny), Code("c1", "permission_denied"));
  EXPECT_EQ(Answer(w, "c2", "copy-view", t.root + "/docs", t.tmp.path() + "/view2", t.deny),
            R"({"id":"c2","done":true})");
  EXPECT_EQ(base::ReadFile(t.tmp.path() + "/view2/a.txt").value_or(""), "alpha");
  // A folder over the view's limit is too large, and its half-made view gone.
  const std::string big = t.root + "/big";
  ASSERT_TRUE(base::MkdirAll(big));
  for (int i = 0; i <= 20000; ++i) ASSERT_TRUE(base::WriteFile(big + "/f" + std::to_string(i), ""));
  EXPECT_EQ(Answer(w, "c3", "copy-view", big, t.tmp.path() + "/view3", t.deny), Code("c3", "too_large"));
  EXPECT_FALSE(base::Lstat(t.tmp.path() + "/view3"));
  EXPECT_EQ(w.Finish(), 0);
}

}  // namespace
}  // namespace fernwick::testing
