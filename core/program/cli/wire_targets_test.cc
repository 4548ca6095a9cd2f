// Where the wire command looks: candidates from the settings record and the
// older local app's roots in their order, --origin texts, --port, the file
// argument; and the serve command's prefixed standard error.
#include "core/program/cli/wire_targets.h"

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/program/cli/wire_serve.h"
#include "lib/base/file_util.h"

namespace fernwick::client {
namespace {

std::vector<std::string> Anchors(const std::vector<WireCandidate>& cands) {
  std::vector<std::string> out;
  for (const auto& c : cands) out.push_back(c.anchor + (c.ancestor ? " *" : "") + " " + c.Origin());
  return out;
}

TEST(WireTargets, CandidatesOfTheCoreAndTheOlderApp) {
  base::ScopedTempDir tmp("fw-wire-");
  std::string config = tmp.path() + "/config.json";
  ASSERT_TRUE(base::WriteFile(config, R"({"port": 1212,
    "siteSlugs": {"/h/notes": "notes", "/h/notes/deep": "deep", "/h/other": "other", "/h/empty": ""},
    "sitePorts": {"/h/notes/own": 4000, "/h/zero": 0},
    "servedFolders": [{"name": "pub", "path": "/h", "serving": true}, {"name": "off", "path": "/h", "serving": false}]})"));
  WireConfig c = WireReadConfig(config);
  std::string file = "/h/notes/deep/page.html";
  EXPECT_EQ(Anchors(WireCandidates(c, file)),
            (std::vector<std::string>{"/h * http://pub.fernwick.localhost:1212", "/h/notes * http://notes.localhost:1212",
                                      "/h/notes/deep * http://deep.localhost:1212", "/h/other http://other.localhost:1212",
                                      "/h/notes/own http://127.0.0.1:4000"}));
  // The older app's root of the file's folder joins the ancestors by depth;
  // for an equal anchor the core comes first.
  std::vector<WireLocalRoot> roots = {{"/h/notes", 5000}, {"/x", 5001}, {"", 5002}, {"/h", 0}};
  EXPECT_EQ(Anchors(WireAllCandidates(c, file, roots)),
            (std::vector<std::string>{"/h * http://pub.fernwick.localhost:1212", "/h/notes * http://notes.localhost:1212",
                                      "/h/notes * http://127.0.0.1:5000", "/h/notes/deep * http://deep.localhost:1212",
                                      "/h/notes/own http://127.0.0.1:4000", "/h/other http://other.localhost:1212",
                                      "/x http://127.0.0.1:5001"}));
  // --port of the core: only its named sites on that port; another port
  // is addressed bare.
  auto own = WireResolveCandidates({.config_path = config, .file = file, .port = 1212});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->size(), 4u);
  auto bare = WireResolveCandidates({.config_path = config, .file = file, .port = 4000});
  ASSERT_TRUE(bare);
  EXPECT_EQ(Anchors(*bare), std::vector<std::string>{"--port * http://127.0.0.1:4000"});
  // Nothing readable: no candidates.
  EXPECT_TRUE(WireCandidates(WireReadConfig(tmp.path() + "/missing.json"), file).empty());
  ASSERT_TRUE(base::WriteFile(config, "{not json"));
  EXPECT_TRUE(WireCandidates(WireReadConfig(config), file).empty());
}

TEST(WireTargets, OriginTexts) {
  struct Case {
    std::string text, origin, error;
  } cases[] = {
      {"Notes.LOCALHOST:1212", "http://notes.localhost:1212", ""},
      {"HTTP://a.localhost:1212/x", "http://a.localhost:1212", ""},
      {"http://[::1]:1212", "http://[::1]:1212", ""},
      {"https://a.localhost:1212", "", "--origin \"https://a.localhost:1212\": Fernwick serves plain http, not https"},
      {"http://u:p@a.localhost:1212", "", "--origin \"http://u:p@a.localhost:1212\" must not carry credentials"},
      {"a.localhost", "", "--origin \"a.localhost\" needs a port, like http://notes.localhost:1212"},
      {"http://:1212", "", "--origin \"http://:1212\" has no hostname, like http://notes.localhost:1212"},
      {"a.localhost:0", "", "--origin \"a.localhost:0\": bad port \"0\""},
      {"a.localhost:70000", "", "--origin \"a.localhost:70000\": bad port \"70000\""},
  };
  for (const auto& c : cases) {
    auto got = WireOriginCandidate(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(got->Origin(), c.origin);
      EXPECT_EQ(got->anchor, "--origin");
      EXPECT_TRUE(got->ancestor);
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  auto both = WireResolveCandidates({.file = "/f.html", .port = 1212, .origin = "a.localhost:1212"});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "pass --origin or --port, not both");
}

TEST(WireTargets, OlderAppRootsCountOnlyForALiveOlderApp) {
  base::ScopedTempDir tmp("fw-wire-");
  std::string path = tmp.path() + "/served-roots.json";
  // This test process is not the older app; a record naming it is stale.
  ASSERT_TRUE(base::WriteFile(path, R"({"v":1,"pid":)" + std::to_string(::getpid()) +
                                        R"(,"roots":[{"path":"/h","port":5000}]})"));
  EXPECT_TRUE(WireLocalRoots(path).empty());
  EXPECT_TRUE(WireLocalRoots(tmp.path() + "/missing.json").empty());
  EXPECT_FALSE(IsCorvantaLocal(0));
}

TEST(WireTargets, TheFileArgument) {
  base::ScopedTempDir tmp("fw-wire-");
  ASSERT_TRUE(base::MkdirAll(tmp.path() + "/real"));
  ASSERT_TRUE(base::Symlink(tmp.path() + "/real", tmp.path() + "/link"));
  ASSERT_TRUE(base::WriteFile(tmp.path() + "/real/a.html", "x"));
  EXPECT_EQ(*WireTargetPath(tmp.path() + "/link/a.html"), tmp.path() + "/real/a.html");
  EXPECT_EQ(*WireTargetPath(tmp.path() + "/link/new.html"), tmp.path() + "/real/new.html");
  EXPECT_EQ(*WireTargetPath(tmp.path() + "/gone/../gone/x.html"), tmp.path() + "/gone/x.html");
}

// What was written to the temporary file f, which is closed.
std::string ReadBackAndClose(std::FILE* f) {
  std::rewind(f);
  std::string got;
  char buf[8192];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
  std::fclose(f);
  return got;
}

TEST(WirePrefixWriter, LinesKeepTheirPrefixAndLongRestsAreCut) {
  std::FILE* f = std::tmpfile();
  {
    WirePrefixWriter w(f, "0123456789abcdef");
    w.Write("one\ntw");
    w.Write("o\nthr");
    w.Write(std::string(65'537, 'x'));
    w.Write("tail");
    w.Flush();
    w.Flush();
  }
  EXPECT_EQ(ReadBackAndClose(f),
            "[01234567] one\n[01234567] two\n[01234567] thr" + std::string(65'537, 'x') + "\n[01234567] tail\n");
}

// A handler's lines and a page's request id reach the terminal without the
// bytes it would act on.
TEST(WirePrefixWriter, LinesLoseWhatATerminalActsOn) {
  std::FILE* f = std::tmpfile();
  {
    WirePrefixWriter w(f, "\x1b[2Jabcdef");
    w.Write("\x1b]0;title\a\n\x1b[31mred\xc2\x9b" "0m\n");
    w.Write("cut\x1b");
    w.Flush();
  }
  EXPECT_EQ(ReadBackAndClose(f), "[[2Jabcd] ]0;title\n[[2Jabcd] [31mred0m\n[[2Jabcd] cut\n");
}

}  // namespace
}  // namespace fernwick::client
