#include "core/servedhost/host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/base/file_util.h"

namespace fernwick::servedhost {
namespace {

Options Stubbed() {
  Options o;
  o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
  o.Dashboard = "http://fernwick.localhost:1212";
  return o;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"site/.x", "site/node_modules", "site/sub", "other"}) ASSERT_TRUE(base::MkdirAll(tmp.Sub(d)));
    auto h = Host::NewHost(Stubbed());
    ASSERT_TRUE(h);
    host = std::move(*h);
    ASSERT_TRUE(host->AddRoot(RootSpec{"r1", tmp.Sub("site"), "notes.fernwick.localhost:1212"}));
  }
  base::ScopedTempDir tmp;
  std::unique_ptr<Host> host;
};

TEST_F(HostTest, AFolderIsServedOnce) {
  auto twice = host->AddRoot(RootSpec{"r1", tmp.Sub("other"), "other.fernwick.localhost:1212"});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "root \"r1\" is served twice");
  EXPECT_TRUE(host->Handler("r1")) << "the first mount keeps serving";
  ASSERT_TRUE(host->AddRoot(RootSpec{"r2", tmp.Sub("other"), "other.fernwick.localhost:1212"}));
  EXPECT_EQ(host->RootIDs(), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_FALSE(host->RemoveRoot("nobody"));
  EXPECT_TRUE(host->RemoveRoot("r1"));
  EXPECT_FALSE(host->RemoveRoot("r1"));
  EXPECT_FALSE(host->Handler("r1"));
  EXPECT_EQ(host->RootIDs(), (std::vector<std::string>{"r2"}));
}

TEST(Host, RefusesWhatThisBuildCannotServe) {
  Options no_compiler = Stubbed();
  no_compiler.CompileTailwind = nullptr;
  auto h = Host::NewHost(no_compiler);
  ASSERT_TRUE(h);
  base::ScopedTempDir tmp;
  auto added = (*h)->AddRoot(RootSpec{"r1", tmp.path(), "notes.fernwick.localhost:1"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "served: no Tailwind compiler; set Options.CompileTailwind");
  EXPECT_TRUE((*h)->RootIDs().empty());

  Options service = Stubbed();
  service.Service = true;
  EXPECT_FALSE(Host::NewHost(service));

  // Assets without the worker scripts: the folder is not mounted.
  auto bare = servedassets::ProductFS::Make(
      wispruntime::Tree::FromFiles(
          {{"served-assets.lock.json", R"({"local":{"committedAt":"2026-01-01T00:00:00Z"},"files":{"a":{"sha256":")" +
                                           std::string(64, '0') + R"(","bytes":1}}})"}}),
      wispruntime::FS());
  ASSERT_TRUE(bare) << bare.error().message();
  Options no_workers = Stubbed();
  no_workers.Assets = &*bare;
  auto h2 = Host::NewHost(no_workers);
  ASSERT_TRUE(h2);
  auto failed = (*h2)->AddRoot(RootSpec{"r1", tmp.path(), "notes.fernwick.localhost:1"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "assets: open src/main/assets/sync-worker.js: file does not exist");
  EXPECT_TRUE((*h2)->RootIDs().empty());
}

TEST_F(HostTest, PublishExternalChange) {
  struct Case {
    std::string path;
    bool published;
  } cases[] = {
      {tmp.Sub("site/.x/a.html"), false},
      {tmp.Sub("site/node_modules/a.html"), false},
      {tmp.Sub("site/a.txt"), false},
      {tmp.Sub("other/a.html"), false},
      {"", false},
      {tmp.Sub("site/a.html"), true},
      {tmp.Sub("site/sub/B.FERNWICK"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(host->PublishExternalChange(c.path, "<html></html>"), c.published) << c.path;
  auto b = host->events().BacklogFor(host->Epoch() + ":0");
  ASSERT_EQ(b.frames.size(), 2u);
  EXPECT_EQ(b.frames[0],
            R"({"type":"change","root":"r1","event":"change","rel":"a.html","cursor":")" + host->Epoch() + R"(:1"})");
  EXPECT_NE(b.frames[1].find(R"("rel":"sub/B.FERNWICK")"), std::string::npos);
}

TEST(Host, IdentityOfPath) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), "12345"));
  struct stat st {};
  ASSERT_EQ(::stat(tmp.Sub("a.html").c_str(), &st), 0);
  auto id = IdentityOfPath(tmp.Sub("a.html"));
  ASSERT_TRUE(id && *id);
  EXPECT_EQ((*id)->Ino, std::to_string(st.st_ino));
  EXPECT_EQ((*id)->Dev, std::to_string(st.st_dev));
  EXPECT_EQ((*id)->Size, 5);
  EXPECT_EQ((*id)->MtimeNs, std::to_string(int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec));
  auto missing = IdentityOfPath(tmp.Sub("nope.html"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(IdentityOfPath(tmp.Sub("a.html/x"))) << "a path through a file is a failure, not a missing file";
}

TEST(Host, IgnoredByWatcher) {
  for (const char* rel : {".x/a.html", "a/.git/b.html", "node_modules/a.html", "sites-versions/a.html",
                          "tailwindcss/a.html", "a/Thumbs.db"})
    EXPECT_TRUE(IgnoredByWatcher(rel)) << rel;
  for (const char* rel : {"a.html", "x.y/a.html", "node_modules2/a.html"}) EXPECT_FALSE(IgnoredByWatcher(rel)) << rel;
}

}  // namespace
}  // namespace fernwick::servedhost
