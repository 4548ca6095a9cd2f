#include "core/served/storage/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/served/storage/consent.h"
#include "core/served/storage/test_support.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace {

TEST(DecodeOnce, Cases) {
  struct Case {
    const char* raw;
    const char* want;  // nullptr: 400 "Malformed URL encoding"
  } cases[] = {
      {"a/b.html", "a/b.html"},    {"a%2Fb.html", "a/b.html"},   {"%2541", "%41"},
      {"a+b.html", "a+b.html"},    {"%C3%A9t%C3%A9.html", "été.html"}, {"%c3%a9", "é"},
      {"%E9", nullptr},            {"a%E9b", nullptr},           {"x%4", nullptr},
      {"x%", nullptr},             {"%zz", nullptr},             {"%C3", nullptr},
      {"%C3x%A9", nullptr},        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    auto got = DecodeOnce(c.raw);
    if (c.want) {
      ASSERT_TRUE(got) << c.raw;
      EXPECT_EQ(*got, c.want) << c.raw;
    } else {
      ASSERT_FALSE(got) << c.raw;
      EXPECT_EQ(got.error().message(), kMalformedEncoding);
      EXPECT_EQ(PathErrorStatus(got.error()), 400);
    }
  }
}

TEST(ValidateSegments, Cases) {
  std::string emoji128;
  for (int i = 0; i < 128; ++i) emoji128 += "\xF0\x9F\x98\x80";
  std::string emoji127;
  for (int i = 0; i < 127; ++i) emoji127 += "\xF0\x9F\x98\x80";
  struct Case {
    std::string doc;
    int status;  // 0: passes
    std::string message;
  } cases[] = {
      {"a.html", 0, ""},
      {"a//b/./", 400, "Invalid path"},
      {"a//b.html", 0, ""},
      {"./a.html", 400, "Invalid path"},
      {"a/../b.html", 400, "Invalid path"},
      {std::string(256, 'x'), 400, "Invalid path"},
      {std::string(255, 'x'), 0, ""},
      {emoji128, 400, "Invalid path"},
      {emoji127, 0, ""},
      {".git/config", 404, "File not found"},
      {"a/.env", 404, "File not found"},
      {"sites-versions/x.html", 404, "File not found"},
      {"a/sites-versions/x.html", 0, ""},
      {"", 400, "Invalid path"},
      {"/a.html", 400, "Invalid path"},
      {"a\\b.html", 400, "Invalid path"},
      {std::string("a\0b", 3), 400, "Invalid path"},
      {"///", 400, "Invalid path"},
  };
  for (const auto& c : cases) {
    auto got = ValidateSegments(c.doc);
    if (c.status == 0) {
      EXPECT_TRUE(got) << c.doc;
    } else {
      ASSERT_FALSE(got) << c.doc;
      EXPECT_EQ(PathErrorStatus(got.error()), c.status) << c.doc;
      EXPECT_EQ(got.error().message(), c.message) << c.doc;
    }
  }
  EXPECT_EQ(ValidateSegments("a//b.html").value(), (std::vector<std::string>{"a", "b.html"}));
}

TEST(PathHelpers, Cases) {
  EXPECT_TRUE(NamesBookkeeping(".corvanta/versions/x.html"));
  EXPECT_TRUE(NamesBookkeeping("a/.CORVANTA/x"));
  EXPECT_FALSE(NamesBookkeeping("a/.corvantax/x"));
  EXPECT_EQ(ToUnix("a\\\\b//c"), "a/b/c");
  EXPECT_EQ(UpathJoin({"", ""}), ".");
  EXPECT_EQ(UpathJoin({"a", "../b"}), "b");
  EXPECT_TRUE(UpathIsAbsolute("/x"));
  EXPECT_EQ(UpathDir("a/b/c"), "a/b");
  EXPECT_EQ(UpathBase("a/b/c"), "c");
}

// The real folder of the nearest part that exists, with the missing rest
// joined on: through links, past missing folders, and refused where a part
// is a file.
TEST(RealpathNearestParent, Cases) {
  base::ScopedTempDir tmp;
  const std::string real = *base::filepath::EvalSymlinks(tmp.path());
  ASSERT_TRUE(base::MkdirAll(real + "/a/b"));
  ASSERT_TRUE(base::WriteFile(real + "/a/file", "x"));
  ASSERT_TRUE(base::Symlink(real + "/a", real + "/link"));
  ASSERT_TRUE(base::Symlink(real + "/nowhere", real + "/dangling"));
  const std::pair<std::string, std::string> cases[] = {
      {real + "/a/b", real + "/a/b"},
      {real + "/a/b/", real + "/a/b"},
      {real + "/a/./b/../b", real + "/a/b"},
      {real + "/a/b/new.json", real + "/a/b/new.json"},
      {real + "/a/missing/deeper/x.json", real + "/a/missing/deeper/x.json"},
      {real + "/link/b", real + "/a/b"},
      {real + "/link/missing/x", real + "/a/missing/x"},
      {real + "/dangling", real + "/dangling"},
      {real + "/a/file/x", ""},  // a file on the way: refused
  };
  for (const auto& [path, want] : cases) {
    auto got = RealpathNearestParent(path);
    if (want.empty()) {
      ASSERT_FALSE(got) << path;
      EXPECT_EQ(PathErrorStatus(got.error()), 403) << path;
    } else {
      ASSERT_TRUE(got) << path << ": " << got.error().message();
      EXPECT_EQ(*got, want) << path;
    }
  }
}

// A home folder with a served folder inside and places links lead to.
class ConsentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp.Sub("home");
    site = home + "/Projects/site";
    for (const char* d : {"home/Projects/site/notes", "home/Projects/lib", "home/.ssh", "home/Documents/x",
                          "home/.config/fernwick"})
      ASSERT_TRUE(base::MkdirAll(tmp.Sub(d)));
    ASSERT_TRUE(base::WriteFile(home + "/Projects/lib/util.js", "lib"));
    ASSERT_TRUE(base::WriteFile(home + "/Projects/other.txt", "other"));
    ASSERT_TRUE(base::WriteFile(home + "/.config/fernwick/x", "own"));
    ASSERT_TRUE(base::WriteFile(home + "/.ssh/id_ed25519", "secret"));
    ASSERT_TRUE(base::WriteFile(site + "/index.html", "index"));
    ASSERT_TRUE(base::WriteFile(site + "/notes/a.html", "a"));
  }
  ConsentPolicy Policy() {
    ConsentPolicy p;
    p.trust.home = home;
    p.trust.guard = [this](const std::string& f) { return f.starts_with(home + "/.config/fernwick"); };
    p.log = [this](const std::string& line) { logged.push_back(line); };
    return p;
  }
  base::ScopedTempDir tmp;
  std::string home, site;
  std::vector<std::string> logged;
};

TEST_F(ConsentTest, OnlyTrustableOutsideTargetsAreConsented) {
  struct Link {
    const char* name;
    std::string target;
  } links[] = {{"lib", home + "/Projects/lib"}, {"lib-again", home + "/Projects/lib"},
               {"x", home},                     {"up", ".."},
               {"ssh", home + "/.ssh"},         {"etc", "/etc"},
               {"inner", site + "/notes"},      {"own", home + "/.config/fernwick"},
               {"docs", home + "/Documents/x"}};
  for (const auto& l : links) ASSERT_TRUE(base::Symlink(l.target, site + "/" + l.name));
  ConsentRegistry reg(site, Policy());
  auto roots = reg.roots();
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<std::string>{home + "/Documents/x", home + "/Projects/lib"}));
  EXPECT_EQ(logged.size(), 2u);
  struct Case {
    const char* doc;
    int status;  // 0: resolves
  } cases[] = {{"lib/util.js", 0},     {"lib-again/util.js", 0}, {"x/.ssh/id_ed25519", 403}, {"up/other.txt", 403},
               {"ssh/id_ed25519", 403}, {"etc/passwd", 403},      {"inner/a.html", 0},        {"own/x", 403},
               {"index.html", 0},       {"missing.html", 404},    {"index.html/x", 404},      {"../lib/util.js", 403}};
  for (const auto& c : cases) {
    auto r = reg.ResolveRead(c.doc);
    if (c.status == 0) {
      EXPECT_TRUE(r) << c.doc << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.doc;
      EXPECT_EQ(PathErrorStatus(r.error()), c.status) << c.doc;
    }
  }
  EXPECT_EQ(reg.ResolveRead("inner/a.html").value(), site + "/notes/a.html");
  // Writes follow the same consent.
  EXPECT_EQ(reg.ResolveWrite("lib/new.js").value(), home + "/Projects/lib/new.js");
  for (const char* doc : {"x/evil.html", "up/evil.html", "ssh/authorized_keys", "etc/evil"})
    EXPECT_EQ(PathErrorStatus(reg.ResolveWrite(doc).error()), 403) << doc;
}

// A clean name and unclean spellings of it resolve to one path, for reads
// and writes; names that climb out are refused either way.
TEST_F(ConsentTest, CleanAndUncleanNamesResolveAlike) {
  ConsentRegistry reg(site, Policy());
  const struct {
    std::vector<const char*> docs;
    std::string want;  // "" when refused with 403
  } cases[] = {
      {{"notes/a.html", "./notes/a.html", "notes//a.html", "notes/x/../a.html", "/notes/a.html"}, site + "/notes/a.html"},
      {{"new/deeper/x.html", "new/./deeper/x.html", "new/deeper/x.html/"}, site + "/new/deeper/x.html"},
      {{"...html", "./...html"}, site + "/...html"},
      {{"../x.html", "notes/../../x.html"}, ""},
  };
  for (const auto& c : cases) {
    for (const char* doc : c.docs) {
      auto w = reg.ResolveWrite(doc);
      if (c.want.empty()) {
        ASSERT_FALSE(w) << doc;
        EXPECT_EQ(PathErrorStatus(w.error()), 403) << doc;
        continue;
      }
      ASSERT_TRUE(w) << doc << ": " << w.error().message();
      EXPECT_EQ(*w, c.want) << doc;
    }
  }
  auto read = reg.ResolveRead("notes/a.html");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, reg.ResolveRead("notes/./a.html").value());
}

TEST_F(ConsentTest, WriteResolution) {
  ASSERT_TRUE(base::Symlink(site + "/nowhere.html", site + "/dangling.html"));
  // A consented root that keeps its own bookkeeping folder, and a link
  // straight into another one.
  ASSERT_TRUE(base::MkdirAll(home + "/Documents/x/.corvanta/guard"));
  ASSERT_TRUE(base::Symlink(home + "/Documents/x", site + "/docs"));
  ASSERT_TRUE(base::Symlink(home + "/Documents/x/.corvanta", site + "/kept"));
  ConsentRegistry reg(site, Policy());
  EXPECT_EQ(reg.ResolveWrite("new/deeper/x.html").value(), site + "/new/deeper/x.html");
  EXPECT_EQ(reg.ResolveWrite("dangling.html").value(), site + "/dangling.html");
  EXPECT_EQ(reg.ResolveWrite("notes/a.html").value(), site + "/notes/a.html");
  for (const char* doc : {".corvanta/versions/x.html", ".CORVANTA/x", "notes/.corvanta/y", "docs/.corvanta/guard/a.json",
                          "docs/.Corvanta/x", "kept/guard/a.json"}) {
    auto r = reg.ResolveControlWrite(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_EQ(PathErrorStatus(r.error()), 403);
    EXPECT_EQ(r.error().message(), "Access denied");
  }
  EXPECT_TRUE(reg.ResolveControlWrite("notes/b.html"));
  EXPECT_EQ(reg.ResolveControlWrite("docs/b.html").value(), home + "/Documents/x/b.html");
}

TEST_F(ConsentTest, ScanLimits) {
  // Below a dot-folder, below node_modules, nine levels down: not found.
  std::string deep = site;
  for (int i = 0; i < 9; ++i) deep += "/d" + std::to_string(i);
  for (const std::string& d : {site + "/.hidden", site + "/node_modules", deep}) ASSERT_TRUE(base::MkdirAll(d));
  ASSERT_TRUE(base::Symlink(home + "/Projects/lib", site + "/.hidden/lib"));
  ASSERT_TRUE(base::Symlink(home + "/Projects/lib", site + "/node_modules/lib"));
  ASSERT_TRUE(base::Symlink(home + "/Projects/lib", deep + "/lib"));
  ConsentRegistry reg(site, Policy());
  EXPECT_TRUE(reg.roots().empty());
  // Eight levels down is still read.
  std::string eight = site;
  for (int i = 0; i < 8; ++i) eight += "/e" + std::to_string(i);
  ASSERT_TRUE(base::MkdirAll(eight));
  ASSERT_TRUE(base::Symlink(home + "/Projects/lib", eight + "/lib"));
  ConsentRegistry again(site, Policy());
  EXPECT_EQ(again.roots(), std::vector<std::string>{home + "/Projects/lib"});
}

TEST_F(ConsentTest, ScanBudget) {
  // The scan stops reading after 5,000 listed entries, wherever they are.
  ASSERT_TRUE(base::MkdirAll(site + "/many/more"));
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(base::WriteFile(site + "/many/f" + std::to_string(i), ""));
    ASSERT_TRUE(base::WriteFile(site + "/many/more/.g" + std::to_string(i), ""));  // skipped ones count too
  }
  ConsentRegistry reg(site, Policy());
  EXPECT_EQ(reg.listed(), kConsentMaxEntries);
  ConsentRegistry small(home + "/Projects/lib", Policy());
  EXPECT_EQ(small.listed(), 1u);
}

// What OpenRead's descriptor holds.
std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST_F(ConsentTest, OpenReadAnswersAsResolveRead) {
  ASSERT_TRUE(base::Symlink(home + "/Projects/lib", site + "/lib"));
  ASSERT_TRUE(base::Symlink(home, site + "/x"));
  ASSERT_TRUE(base::Symlink("..", site + "/up"));
  ASSERT_TRUE(base::Symlink(site + "/notes", site + "/inner"));
  ASSERT_TRUE(base::Symlink("notes/a.html", site + "/rel-link.html"));
  ASSERT_TRUE(base::Symlink(site + "/nowhere.html", site + "/dangling.html"));
  ASSERT_TRUE(base::Symlink(site, home + "/site-link"));
  ConsentRegistry reg(site, Policy());
  ConsentRegistry linked(home + "/site-link", Policy());
  for (const ConsentRegistry* r : {&reg, &linked}) {
    for (const char* doc : {"index.html", "notes/a.html", "notes", "lib/util.js", "inner/a.html", "rel-link.html",
                            "x/.ssh/id_ed25519", "up/other.txt", "missing.html", "notes/missing/a.html",
                            "index.html/x", "dangling.html", "../lib/util.js", "notes/../index.html"}) {
      auto want = r->ResolveRead(doc);
      auto got = r->OpenRead(doc);
      ASSERT_EQ(bool(got), bool(want)) << doc;
      if (!want) {
        EXPECT_EQ(PathErrorStatus(got.error()), PathErrorStatus(want.error())) << doc;
        continue;
      }
      EXPECT_EQ(got->path, *want) << doc;
      struct stat by_fd {}, by_path {};
      ASSERT_EQ(::fstat(got->fd, &by_fd), 0);
      ASSERT_EQ(::stat(want->c_str(), &by_path), 0);
      EXPECT_EQ(by_fd.st_ino, by_path.st_ino) << doc;
    }
  }
}

TEST_F(ConsentTest, OpenReadSeesEveryChange) {
  ConsentRegistry reg(site, Policy());
  EXPECT_EQ(ReadAll(reg.OpenRead("notes/a.html")->fd), "a");
  // A file renamed over the one read before.
  ASSERT_TRUE(base::WriteFile(site + "/b.tmp", "b"));
  ASSERT_TRUE(base::Rename(site + "/b.tmp", site + "/notes/a.html"));
  EXPECT_EQ(ReadAll(reg.OpenRead("notes/a.html")->fd), "b");
  // The folder swapped for a link that leads out: refused.
  ASSERT_TRUE(base::Rename(site + "/notes", site + "/notes-old"));
  ASSERT_TRUE(base::MkdirAll(home + "/.ssh/notes"));
  ASSERT_TRUE(base::WriteFile(home + "/.ssh/notes/a.html", "secret"));
  ASSERT_TRUE(base::Symlink(home + "/.ssh/notes", site + "/notes"));
  auto out = reg.OpenRead("notes/a.html");
  ASSERT_FALSE(out);
  EXPECT_EQ(PathErrorStatus(out.error()), 403);
  // Swapped for a link inside: the real path is the target's.
  ASSERT_TRUE(base::RemoveAll(site + "/notes"));
  ASSERT_TRUE(base::Symlink("notes-old", site + "/notes"));
  auto in = reg.OpenRead("notes/a.html");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->path, site + "/notes-old/a.html");
  EXPECT_EQ(ReadAll(in->fd), "b");
  // And a file swapped for a link that leads out.
  ASSERT_TRUE(base::RemoveAll(site + "/index.html"));
  ASSERT_TRUE(base::Symlink(home + "/.ssh/id_ed25519", site + "/index.html"));
  EXPECT_EQ(PathErrorStatus(reg.OpenRead("index.html").error()), 403);
}

TEST_F(ConsentTest, ServedFolderReachedThroughALink) {
  ASSERT_TRUE(base::Symlink(site, home + "/site-link"));
  ConsentRegistry reg(home + "/site-link", Policy());
  EXPECT_EQ(reg.base_real(), site);
  EXPECT_EQ(reg.ResolveRead("notes/a.html").value(), site + "/notes/a.html");
}

}  // namespace
}  // namespace fernwick::served
