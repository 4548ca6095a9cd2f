// Sync file and sync report operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/served/control/api.h"
#include "core/served/control/control_fixture.h"
#include "core/served/control/sync_paths.h"
#include "lib/base/crypto.h"

namespace fernwick::servedcontrol {
namespace {

using testing::Answer;
using testing::ControlTest;

TEST(SyncPaths, AllowedPaths) {
  const std::string astral = "\xF0\x9F\x98\x80";  // one character, two code units
  std::string astral128;
  for (int i = 0; i < 128; ++i) astral128 += astral;
  struct Case {
    std::string op, rel;
    bool allowed;
  } cases[] = {
      {"put", ".corvanta/sync-root.json", true},
      {"remove", ".corvanta/sync-root.json", false},
      {"put", ".corvanta/Sync-root.json", false},
      {"put", "./.corvanta/sync-root.json", false},
      {"put", "a.html", false},
      {"put", ".corvanta/conflicts/", false},
      {"put", ".corvanta/conflicts/a//b", false},
      {"put", ".corvanta/conflicts/.a", false},
      {"put", ".corvanta/conflicts/a/..", false},
      {"put", ".corvanta/conflicts/a\\b", false},
      {"put", std::string(".corvanta/conflicts/a\0b", 22), false},
      {"put", ".corvanta/conflicts/" + std::string(256, 'x'), false},
      {"put", ".corvanta/conflicts/" + std::string(255, 'x'), true},
      {"remove", ".corvanta/conflicts/d/" + std::string(255, 'x'), true},
      {"put", ".corvanta/conflicts/" + astral128, false},
      {"put", ".corvanta/conflicts/" + std::string(254, '\xff'), true},
      {"touch", ".corvanta/conflicts/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SyncFileAllowed(c.op, c.rel), c.allowed) << c.op << " " << c.rel.substr(0, 40);
  EXPECT_EQ(Utf16Units(astral128), 256u);
}

TEST_F(ControlTest, SyncFilePutAndRemove) {
  Answer put = Post("/v1/sync/file", R"({"root":"r1","op":"put","rel":".corvanta/sync-root.json","opId":"7777777777777777",)"
                                     R"("bytes":{"encoding":"base64","data":"eyJhIjoxfQ=="}})");
  EXPECT_EQ(put.body, R"({"outcome":"committed","sha256":")" + base::Sha256Hex(R"({"a":1})") +
                          R"(","opId":"7777777777777777"})");
  EXPECT_EQ(Read(".corvanta/sync-root.json"), R"({"a":1})");
  EXPECT_EQ(Do("GET", "/v1/op/7777777777777777").body, R"({"state":"committed"})");

  auto refused = [](const std::string& reason, const std::string& id) {
    return R"({"outcome":"refused","reason":")" + reason + R"(","opId":")" + id + "\"}";
  };
  EXPECT_EQ(Post("/v1/sync/file", R"({"root":"r1","op":"remove","rel":".corvanta/sync-root.json","opId":"8888888888888888"})").body,
            refused("not-allowed", "8888888888888888"));
  EXPECT_EQ(Do("GET", "/v1/op/8888888888888888").body, R"({"state":"refused"})");
  EXPECT_EQ(Post("/v1/sync/file", R"({"root":"r1","op":"put","rel":".corvanta/conflicts/)" + std::string(256, 'x') +
                                      R"(","opId":"9999999999999999","bytes":{"encoding":"utf8","data":"x"}})").body,
            refused("not-allowed", "9999999999999999"));
  EXPECT_EQ(Post("/v1/sync/file", R"({"root":"r1","op":"remove","rel":".corvanta/conflicts/gone.html","opId":"aaaaaaaaaaaaaaaa"})").body,
            R"({"outcome":"committed","opId":"aaaaaaaaaaaaaaaa"})");

  // A parent that is a regular file.
  Write(".corvanta/conflicts/file", "x");
  EXPECT_EQ(Post("/v1/sync/file", R"({"root":"r1","op":"put","rel":".corvanta/conflicts/file/a","opId":"bbbbbbbbbbbbbbbb",)"
                                  R"("bytes":{"encoding":"utf8","data":"x"}})").body,
            refused("ENOTDIR", "bbbbbbbbbbbbbbbb"));

  struct Case {
    std::string body, error;
  } cases[] = {
      {R"({"root":"r1","op":"touch","rel":".corvanta/sync-root.json"})", "op must be put or remove"},
      {R"({"root":"r1","op":"put","rel":".corvanta/sync-root.json"})", "a put needs bytes"},
      {R"({"root":"r1","op":"put","rel":".corvanta/sync-root.json","bytes":{"encoding":"base64","data":"!"}})",
       "bytes are not valid base64: "},
  };
  for (const Case& c : cases) {
    Answer a = Post("/v1/sync/file", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_TRUE(a.body.starts_with(R"({"error":")" + c.error)) << a.body;
  }
}

// A conflicts folder reached through a link is refused wherever the link
// leads: outside, or back into the folder, where a conflict copy would
// write over (or remove) one of the folder's own pages.
TEST_F(ControlTest, AConflictsFolderReachedThroughALinkRefusesEverything) {
  base::ScopedTempDir outside;
  struct Case {
    const char* what;
    std::string target;
    std::string guarded;  // a file that must stay as it is
  } cases[] = {
      {"outside", outside.path(), outside.path() + "/a.html"},
      {"the served folder", "..", dir.Sub("a.html")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)base::RemoveAll(dir.Sub(".corvanta"));
    ASSERT_EQ(::mkdir(dir.Sub(".corvanta").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(c.target.c_str(), dir.Sub(".corvanta/conflicts").c_str()), 0);
    ASSERT_TRUE(base::WriteFile(c.guarded, "mine"));
    for (std::string op : {"put", "remove"}) {
      Answer a = Post("/v1/sync/file", R"({"root":"r1","op":")" + op +
                                           R"(","rel":".corvanta/conflicts/a.html","bytes":{"encoding":"utf8","data":"x"}})");
      EXPECT_TRUE(a.body.starts_with(R"({"outcome":"refused","reason":"not-allowed",)")) << op << a.body;
    }
    EXPECT_EQ(base::ReadFile(c.guarded).value_or("<gone>"), "mine");
  }
}

TEST_F(ControlTest, APutWhoseFolderSyncFailsIsIndeterminateWithTheBytesInPlace) {
  host->Commits("r1")->syncDir = [](const std::string& d) -> base::Status {
    return base::FailErrno("sync " + d, ENOSPC);
  };
  Answer a = Post("/v1/sync/file", R"({"root":"r1","op":"put","rel":".corvanta/sync-root.json","opId":"cccccccccccccccc",)"
                                   R"("bytes":{"encoding":"utf8","data":"new"}})");
  EXPECT_EQ(a.body, R"({"outcome":"indeterminate","reason":"ENOSPC","opId":"cccccccccccccccc"})");
  EXPECT_EQ(Read(".corvanta/sync-root.json"), "new");
  EXPECT_EQ(Do("GET", "/v1/op/cccccccccccccccc").body, R"({"state":"indeterminate"})");
}

TEST_F(ControlTest, SyncReports) {
  EXPECT_EQ(Post("/v1/sync/report", R"({"seq":-1})").body, R"({"error":"seq must not be negative"})");
  Answer early = Post("/v1/sync/report", R"({"seq":0})");
  EXPECT_EQ(early.status, 503);
  EXPECT_EQ(early.body, R"({"error":"not-ready"})");

  std::vector<servicelink::SyncReport> got;
  bool keep = false;
  host->SetSyncSink([&](const servicelink::SyncReport& r) {
    got.push_back(r);
    return keep;
  });
  // A sink that could not keep the report answers as one not bound yet,
  // so that the service sends it again.
  Answer unkept = Post("/v1/sync/report", R"({"seq":2})");
  EXPECT_EQ(unkept.status, 503);
  EXPECT_EQ(unkept.body, R"({"error":"not-ready"})");
  got.clear();
  keep = true;
  Answer ok = Post("/v1/sync/report", R"({"seq":3,"unknown":1,"sessions":[{"rootId":"r1","pendingCount":2,)"
                                      R"("progress":{"phase":"up","done":1,"total":2}}],"accounts":{"a":[1]}})");
  EXPECT_EQ(ok.body, R"({"ok":true,"seq":3})");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sessions.at(0).rootId, "r1");
  EXPECT_EQ(got[0].sessions.at(0).progress->total, 2);
  EXPECT_TRUE(got[0].accounts.IsObject());
  EXPECT_EQ(Post("/v1/sync/report", R"({"seq":"x"})").status, 400);

  host->DetachService(true);
  Answer detached = Post("/v1/sync/report", R"({"seq":4})");
  EXPECT_EQ(detached.status, 404);
  EXPECT_EQ(detached.body, R"({"error":"no service is attached"})");
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace fernwick::servedcontrol
