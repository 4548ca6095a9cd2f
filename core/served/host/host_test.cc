#include "core/served/host/host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/carried/page_runtime/asset_tree.h"
#include "core/served/assets/product_fs.h"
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

  EXPECT_EQ((*h)->SetServicePeer("http://127.0.0.1:4545", std::string(64, 'a'), "0123456789abcdef").error().message(),
            "served: the host has no service link");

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

// The peer the program's runner hands over: kept when it is a loopback
// address with a 64-hex secret and a 16-hex epoch, else refused with the
// previous one kept; cleared when the program ends.
TEST(Host, KeepsTheServicePeer) {
  Options o = Stubbed();
  o.Service = true;
  auto h = Host::NewHost(o);
  ASSERT_TRUE(h);
  EXPECT_FALSE((*h)->Peer());
  const std::string secret(64, 'a');
  ASSERT_TRUE((*h)->SetServicePeer("http://127.0.0.1:4545", secret, "0123456789abcdef"));
  for (const char* url : {"http://localhost:4545", "http://127.0.0.1:80@example.org/", "https://127.0.0.1:4545"}) {
    auto st = (*h)->SetServicePeer(url, secret, "fedcba9876543210");
    ASSERT_FALSE(st) << url;
    EXPECT_EQ(st.error().message(), "served: not a service peer: a loopback address, a 64-hex secret and a 16-hex epoch");
  }
  ASSERT_TRUE((*h)->Peer());
  EXPECT_EQ((*h)->Peer()->url, "http://127.0.0.1:4545");
  EXPECT_EQ((*h)->Peer()->epoch, "0123456789abcdef");
  (*h)->ClearServicePeer();
  EXPECT_FALSE((*h)->Peer());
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
