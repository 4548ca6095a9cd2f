#include "core/sync/localimport/bookkeeping.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/sync/localimport/marker.h"
#include "core/sync/localimport/receipt.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::localimport {
namespace {

namespace fp = base::filepath;

class Bookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    ud_ = dir_.Sub("local");
    svc_ = dir_.Sub("service");
    session_.id = "s1";
    session_.root_id = "r1";
    src_ = fp::Join(ud_, "sync-meta", "v2", "s1");
    Put(src_, "identity.json", R"({"rootId":"r1","z":1,"a":[2]})");
    Put(src_, "state.db", "rows");
    Put(fp::Join(src_, "blobs", "ab"), "identity.json", "kept, not the top one");
    Put(fp::Join(src_, "blobs", "ab"), "cd", std::string(70000, 'x'));
    ASSERT_TRUE(base::Symlink("state.db", fp::Join(src_, "latest")));
  }
  void Put(const std::string& dir, std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::MkdirAll(dir));
    ASSERT_TRUE(base::WriteFile(fp::Join(dir, name), text, 0640));
  }
  std::string Target() const { return fp::Join(svc_, "sync-meta", "v2", "s1"); }
  base::ScopedTempDir dir_{"localimport-"};
  std::string ud_, svc_, src_;
  Session session_;
};

TEST_F(Bookkeeping, TreeSumLeavesOutTheTopIdentityAndLinks) {
  const std::string copy = dir_.Sub("copy");
  Put(copy, "identity.json", R"({"rootId":"other"})");
  Put(copy, "state.db", "rows");
  Put(fp::Join(copy, "blobs", "ab"), "identity.json", "kept, not the top one");
  Put(fp::Join(copy, "blobs", "ab"), "cd", std::string(70000, 'x'));
  auto same = SameBookkeeping(src_, copy);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_TRUE(*same);  // identity differs, and only src has the link

  struct Change {
    std::string_view rel, name, text;
  };
  for (const Change& c : {Change{"blobs/ab", "identity.json", "changed"}, Change{"", "state.db", "rowz"},
                          Change{"", "new", ""}}) {
    const std::string d = dir_.Sub("changed");
    ASSERT_TRUE(base::RemoveAll(d));
    Put(d, "state.db", "rows");
    Put(fp::Join(d, "blobs", "ab"), "identity.json", "kept, not the top one");
    Put(fp::Join(d, "blobs", "ab"), "cd", std::string(70000, 'x'));
    Put(fp::Join(d, c.rel), c.name, c.text);
    EXPECT_FALSE(*SameBookkeeping(src_, d)) << c.name;
  }
  EXPECT_FALSE(SameBookkeeping(src_, dir_.Sub("absent")));
  EXPECT_EQ(TreeSum(src_)->size(), 64u);
}

TEST_F(Bookkeeping, CopyProvesTheTreeAndRewritesOnlyTheRootID) {
  Put(Target() + ".import", "leftover", "from a crash");
  Put(Target(), "older", "earlier copy");
  // A link to a file outside: left out with the one inside, and counted.
  Put(dir_.Sub("secret"), "key", "outside");
  ASSERT_TRUE(base::Symlink(dir_.Sub("secret/key"), fp::Join(src_, "blobs", "out")));
  auto copied = CopyBookkeeping(ud_, svc_, "f00dfeedf00dfeed", session_);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(*copied, 2);
  EXPECT_FALSE(base::Exists(Target() + ".import"));
  EXPECT_FALSE(base::Exists(fp::Join(Target(), "older")));
  EXPECT_FALSE(base::Exists(fp::Join(Target(), "leftover")));
  EXPECT_TRUE(*SameBookkeeping(src_, Target()));
  EXPECT_FALSE(base::Lstat(fp::Join(Target(), "latest")));
  EXPECT_FALSE(base::Lstat(fp::Join(Target(), "blobs", "out")));
  EXPECT_EQ(*base::ReadFile(fp::Join(Target(), "blobs", "ab", "cd")), std::string(70000, 'x'));
  EXPECT_EQ(*base::ReadFile(fp::Join(Target(), "identity.json")),
            "{\n  \"a\": [\n    2\n  ],\n  \"rootId\": \"f00dfeedf00dfeed\",\n  \"z\": 1\n}");
  EXPECT_EQ(*base::ReadFile(fp::Join(src_, "identity.json")), R"({"rootId":"r1","z":1,"a":[2]})");
  EXPECT_EQ(base::Stat(fp::Join(svc_, "sync-meta", "v2"))->perm(), 0700u);
  // The file keeps its own bits and gains read and write for all, before the mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(base::Stat(fp::Join(Target(), "state.db"))->perm(), 0666u & ~mask);
}

TEST_F(Bookkeeping, CopyRefusals) {
  Session none = session_;
  none.id = "s9";
  auto st = CopyBookkeeping(ud_, svc_, "f", none);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "no bookkeeping for session s9 in Corvanta Local");

  ASSERT_TRUE(base::Remove(fp::Join(src_, "identity.json")));
  Put(Target(), "older", "earlier copy");
  st = CopyBookkeeping(ud_, svc_, "f", session_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "session s1 has no identity.json");
  EXPECT_FALSE(base::Exists(Target() + ".import"));
  EXPECT_TRUE(base::Exists(fp::Join(Target(), "older")));

  // A legacy session may lack it.
  Session legacy = session_;
  legacy.legacy_meta_dir = "v2/s1";
  EXPECT_TRUE(CopyBookkeeping(ud_, svc_, "f", legacy));
  EXPECT_TRUE(base::Exists(fp::Join(Target(), "state.db")));

  ASSERT_TRUE(base::WriteFile(fp::Join(src_, "identity.json"), "{"));
  st = CopyBookkeeping(ud_, svc_, "f", session_);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("identity.json: ")) << st.error().message();
  EXPECT_FALSE(base::Exists(Target() + ".import"));
}

TEST_F(Bookkeeping, PathsOutsideSyncMetaAreRefusedAndNothingIsRemoved) {
  const std::string victim = dir_.Sub("x");
  Put(victim, "keep", "mine");
  Put(fp::Join(svc_, "x.import"), "keep", "mine too");
  for (std::string_view rel : {"../../x", "/abs", "a/./b", "a//b", "..", "v2/../../x", "a/"}) {
    Session s = session_;
    s.legacy_meta_dir = std::string(rel);
    EXPECT_FALSE(fp::IsPlainRelative(rel)) << rel;
    EXPECT_FALSE(SourceMeta(ud_, s)) << rel;
    EXPECT_FALSE(CopyBookkeeping(ud_, svc_, "f", s)) << rel;
  }
  Session bad_id = session_;
  bad_id.id = "..";
  EXPECT_FALSE(CopyBookkeeping(ud_, svc_, "f", bad_id));
  // A plain path that passes a link on its way out of sync-meta.
  ASSERT_TRUE(base::Symlink(victim, fp::Join(ud_, "sync-meta", "away")));
  Put(fp::Join(victim, "s4"), "identity.json", "{}");
  Session linked = session_;
  linked.legacy_meta_dir = "away/s4";
  EXPECT_FALSE(CopyBookkeeping(ud_, svc_, "f", linked));
  EXPECT_FALSE(base::Exists(fp::Join(svc_, "sync-meta", "away")));
  EXPECT_TRUE(base::Exists(fp::Join(victim, "keep")));
  EXPECT_TRUE(base::Exists(fp::Join(svc_, "x.import", "keep")));
  EXPECT_TRUE(fp::IsPlainRelative("old/s3"));
}

TEST_F(Bookkeeping, UnfinishedBindAndMarker) {
  EXPECT_FALSE(UnfinishedBind(ud_, session_));
  Put(src_, "bind-in-progress.json", "{}");
  EXPECT_TRUE(UnfinishedBind(ud_, session_));

  const std::string folder = dir_.Sub("Notes");
  EXPECT_EQ(MarkerRootID(folder), std::nullopt);
  Put(fp::Join(folder, ".corvanta"), "sync-root.json", R"({"rootId":"r1","account":5})");
  EXPECT_EQ(MarkerRootID(folder), "r1");
  ASSERT_TRUE(RewriteMarker(folder, "0123456789abcdef"));
  EXPECT_EQ(MarkerRootID(folder), "0123456789abcdef");
  EXPECT_EQ((*json::Read(*base::ReadFile(MarkerPath(folder))))["account"].IntOr(0), 5);
  ASSERT_TRUE(SetMarkerAside(folder));
  EXPECT_EQ(MarkerRootID(folder), std::nullopt);
  EXPECT_TRUE(base::Exists(MarkerPath(folder) + ".from-corvanta-local"));
  ASSERT_TRUE(base::WriteFile(MarkerPath(folder), "{"));
  EXPECT_EQ(MarkerRootID(folder), std::nullopt);
  EXPECT_FALSE(RewriteMarker(folder, "x"));
  EXPECT_EQ(*base::ReadFile(MarkerPath(folder)), "{");
}

TEST_F(Bookkeeping, ReceiptRoundTripAndPut) {
  const std::string path = dir_.Sub("local-import.json");
  auto fresh = LoadReceipt(path, "/ud");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->v, 1);
  EXPECT_EQ(fresh->source, "/ud");
  EXPECT_TRUE(fresh->roots.empty());
  EXPECT_FALSE(base::Exists(path));

  Receipt r = *fresh;
  r.Put({"r1", "/h/Notes", "", "s1", 4001, "skipped", "folder-in-use"});
  r.Put({"r2", "/h/A", "", "", 4002, "skipped", "folder-missing"});
  r.Put({"r1", "/h/Notes", "0123456789abcdef", "s1", 4001, "done", ""});
  ASSERT_TRUE(r.Save(path));
  EXPECT_EQ(*base::ReadFile(path), R"({
  "v": 1,
  "source": "/ud",
  "roots": [
    {
      "localRootId": "r1",
      "path": "/h/Notes",
      "folderId": "0123456789abcdef",
      "sessionId": "s1",
      "localPort": 4001,
      "state": "done"
    },
    {
      "localRootId": "r2",
      "path": "/h/A",
      "folderId": "",
      "sessionId": "",
      "localPort": 4002,
      "state": "skipped",
      "skip": "folder-missing"
    }
  ]
}
)");
  auto back = LoadReceipt(path, "/elsewhere");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->source, "/ud");
  EXPECT_EQ(back->roots, r.roots);
  EXPECT_EQ(back->Root("r2")->skip, "folder-missing");
  EXPECT_EQ(back->Root("r3"), nullptr);

  ASSERT_TRUE(base::WriteFile(path, "[1,"));
  auto bad = LoadReceipt(path, "");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("local-import.json: ")) << bad.error().message();
}

}  // namespace
}  // namespace fernwick::localimport
