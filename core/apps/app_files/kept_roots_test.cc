#include "core/apps/app_files/kept_roots.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/apps/app_files/apps_at.h"
#include "core/apps/store/store.h"
#include "core/apps/worker/files.h"
#include "core/system/file_refs/macfs.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::appfiles {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

// A window whose worker performs file operations in this process, on a
// thread of its own, as an --app-worker would.
class LocalWorker {
 public:
  LocalWorker() {
    services_.bookmark = [](const std::string& p) { return macfs::Bookmark(p); };
    services_.resolve_bookmark = [](std::string_view d) -> base::Result<std::string> {
      auto r = TRY(macfs::ResolveBookmark(d));
      return r.path;
    };
  }
  ~LocalWorker() {
    for (auto& t : threads_) t.join();
  }
  WorkerRelay relay{[this](const pageapps::Frame& f) {
    auto op = appworker::DecodeOp(f.data);
    if (!op || !op->fs) return false;
    threads_.emplace_back([this, op = *op] {
      appworker::FSAnswer a = appworker::PerformFS(base::Background(), *op.fs, services_);
      pageapps::Frame back;
      back.type = "worker";
      back.data = appworker::EncodeResult({.id = op.id, .done = true, .value = a.value, .code = a.code});
      relay.Frame(back);
    });
    return true;
  }};

 private:
  appworker::FileServices services_;
  std::vector<std::thread> threads_;
};

class KeptRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fp::Join(tmp_.path(), "home");
    config_ = fp::Join(home_, ".config/fernwick");
    ASSERT_TRUE(base::MkdirAll(config_));
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "Projects/site")));
    apps_ = pageapps::Store::Open(config_).value();
    grants_ = pageapps::Grants::Open(config_, *apps_).value();
    k_ = KeptRoots{grants_.get(), &worker_.relay, config_};
  }
  pageapps::Root Folder(const std::string& path) {
    pageapps::Root r;
    r.id = base::RandomHandle();
    r.kind = "directory";
    r.path = path;
    r.writable = true;
    r.bookmark = BookmarkRoot(k_, base::Background(), path);
    return r;
  }

  base::ScopedTempDir tmp_;
  std::string home_, config_;
  std::unique_ptr<pageapps::Store> apps_;
  std::unique_ptr<pageapps::Grants> grants_;
  LocalWorker worker_;
  KeptRoots k_;
  const std::string app_ = "0123456789abcdef";
};

TEST_F(KeptRootsTest, AKeptFolderFollowsItsBookmarkWhenItMoves) {
  const std::string site = fp::Join(home_, "Projects/site");
  pageapps::Root root = Folder(site);
  ASSERT_FALSE(root.bookmark.empty());
  ASSERT_TRUE(PutKeptRoot(k_, app_, root, "code1"));
  // Keeping the same path again replaces the grant.
  pageapps::Root again = Folder(site);
  ASSERT_TRUE(PutKeptRoot(k_, app_, again, "code2"));
  ASSERT_EQ(KeptGrants(grants_->Rows(app_)).size(), 1u);

  const std::string moved = fp::Join(home_, "Projects/renamed");
  ASSERT_TRUE(base::Rename(site, moved));
  HandleRoot h = ResolveHandle(k_, base::Background(), std::nullopt, app_, again.id);
  ASSERT_TRUE(h.known);
  EXPECT_EQ(h.scope, again.id);
  EXPECT_EQ(h.root.path, moved);
  // The moved path is stored back.
  EXPECT_EQ(KeptGrants(grants_->Rows(app_)).at(0).root->path, moved);
}

TEST_F(KeptRootsTest, HandlesThatAreNotKnown) {
  const std::nullopt_t picks = std::nullopt;
  pageapps::Root picked;
  picked.id = base::RandomHandle();
  picked.kind = "file";
  picked.path = "/tmp/x";
  HandleRoot p = ResolveHandle(k_, base::Background(), picked, app_, picked.id);
  EXPECT_TRUE(p.known);
  EXPECT_EQ(p.scope, "");  // a pick of this load
  EXPECT_EQ(p.root.path, "/tmp/x");
  EXPECT_FALSE(ResolveHandle(k_, base::Background(), picks, app_, picked.id).known);  // a later load
  EXPECT_FALSE(ResolveHandle(k_, base::Background(), picks, app_, "short").known);

  // A kept root whose grant went, and one that is now refused as a root.
  pageapps::Root root = Folder(fp::Join(home_, "Projects/site"));
  ASSERT_TRUE(PutKeptRoot(k_, app_, root, "c"));
  ASSERT_TRUE(grants_->Delete([](const pageapps::Grant&) { return true; }));
  EXPECT_FALSE(ResolveHandle(k_, base::Background(), picks, app_, root.id).known);
  pageapps::Root hidden = root;
  hidden.id = base::RandomHandle();
  hidden.path = fp::Join(home_, ".secret");
  hidden.bookmark.clear();
  ASSERT_TRUE(base::MkdirAll(hidden.path));
  ASSERT_TRUE(PutKeptRoot(k_, app_, hidden, "c"));
  EXPECT_FALSE(ResolveHandle(k_, base::Background(), picks, app_, hidden.id).known);
}

TEST_F(KeptRootsTest, TheWorkerNeverBookmarksTheConfigurationFolder) {
  EXPECT_EQ(BookmarkRoot(k_, base::Background(), config_), "");
  EXPECT_EQ(ResolveRootBookmark(k_, base::Background(), macfs::Bookmark(config_).value()), std::nullopt);
}

TEST_F(KeptRootsTest, InstalledAppsAtTheSameFile) {
  const std::string doc = fp::Join(home_, "Projects/site/app.html");
  ASSERT_TRUE(base::WriteFile(doc, "<html></html>"));
  pageapps::Record r;
  r.id = app_;
  r.name = "App";
  r.document_path = doc;
  ASSERT_TRUE(apps_->Put(r));
  const std::string hard = fp::Join(home_, "hard.html");
  const std::string soft = fp::Join(home_, "soft.html");
  ASSERT_TRUE(base::Link(doc, hard));
  ASSERT_TRUE(base::Symlink(doc, soft));
  EXPECT_EQ(InstalledAppsAt(*apps_, doc, false).size(), 1u);
  EXPECT_EQ(InstalledAppsAt(*apps_, hard, false).size(), 1u);  // the same file by another name
  EXPECT_EQ(InstalledAppsAt(*apps_, soft, false).size(), 0u);  // a write would replace the link
  EXPECT_EQ(InstalledAppsAt(*apps_, soft, true).size(), 1u);
  EXPECT_EQ(InstalledAppsAt(*apps_, fp::Join(home_, "Projects/site"), true).size(), 0u);
  EXPECT_EQ(InstalledAppsAt(*apps_, fp::Join(home_, "missing.html"), true).size(), 0u);
}

}  // namespace
}  // namespace fernwick::appfiles
