#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/pages/session/manager.h"
#include "core/pages/server/test_support.h"
#include "lib/base/file_util.h"

namespace fernwick::server::session {
namespace {

using testing::CaseFlag;
using testing::TempHome;

class ReadRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    reg = Manager::New(home.path());
    reg->SetGuard([this](const std::string& p) { return EqualOrUnder(p, home.At("cfg")); });
  }
  // The content of path opened through the registry, or the error text.
  std::string Read(const std::string& path) {
    auto got = reg->OpenAsset(path);
    if (!got) return "error: " + got.error().message();
    if (!got->found) return "not found";
    return *got->file->ReadAll(1 << 20);
  }

  CaseFlag flag{false};
  TempHome home;
  std::shared_ptr<Manager> reg;
};

TEST_F(ReadRoots, GrantRefusals) {
  home.Mkdir(".dot/inner");
  home.Mkdir("cfg");
  std::string outside = home.Outside("elsewhere");
  ASSERT_TRUE(base::MkdirAll(outside).has_value());
  const std::string tail = ": " + std::string(kOutsideHomeText);
  struct Case {
    std::string folder, want;
  };
  const Case cases[] = {
      {home.path(), "read root " + Q(home.path()) + " is outside home directory" + tail},
      {outside, "read root " + Q(outside) + " is outside home directory" + tail},
      {home.At(".dot/inner"), "read root " + Q(home.At(".dot/inner")) + " contains a hidden component"},
      {home.At("cfg"), "read root " + Q(home.At("cfg")) + " is a forbidden root"},
  };
  for (const auto& c : cases) {
    auto s = reg->GrantReadRoot(c.folder);
    ASSERT_FALSE(s) << c.folder;
    EXPECT_EQ(s.error().message(), c.want);
  }
  EXPECT_TRUE(reg->GrantReadRoot(home.path()).error().Is(kCodeOutsideHome));
  auto missing = reg->GrantReadRoot(home.At("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("cannot resolve read root " + Q(home.At("missing")) + ": "));
  EXPECT_TRUE(reg->ReadGrants().empty());
  EXPECT_FALSE(reg->CanGrant(home.path()));
  EXPECT_FALSE(reg->CanGrant(home.At(".dot/inner")));
  EXPECT_FALSE(reg->CanGrant(home.At("cfg/x")));
  EXPECT_TRUE(reg->CanGrant(home.At("photos")));
}

TEST_F(ReadRoots, GrantThroughLinkUsesTheResolvedFolder) {
  std::string real = home.Mkdir("real");
  home.Write("real/a.txt", "A");
  ASSERT_TRUE(base::Symlink(real, home.At("alias")).has_value());
  ASSERT_TRUE(reg->GrantReadRoot(home.At("alias")));
  EXPECT_EQ(reg->ReadGrants(), std::vector<std::string>{real});
  EXPECT_EQ(Read(home.At("real/a.txt")), "A");
}

TEST_F(ReadRoots, GrantOnAnOpenedFolderIsKeptButNotListed) {
  std::string doc = home.Write("docs/a.html");
  home.Write("docs/pic.png", "P");
  ASSERT_TRUE(reg->Register(doc, ViaOpened));
  ASSERT_TRUE(reg->GrantReadRoot(home.At("docs")));
  EXPECT_TRUE(reg->ReadGrants().empty());
  EXPECT_EQ(reg->TakeSnapshot().granted_roots, std::vector<std::string>{home.At("docs")});
  reg->RevokeReadRoot(home.At("docs"));
  EXPECT_TRUE(reg->TakeSnapshot().granted_roots.empty());
  EXPECT_EQ(Read(home.At("docs/pic.png")), "P");  // still open for the document
}

// An allow-once grant reads like any grant but never reaches the snapshot,
// so a restart does not bring it back; a kept grant of the same folder is
// not demoted by a later allow-once, and a revoke clears both.
TEST_F(ReadRoots, AllowOnceGrantIsNotPersisted) {
  std::string once = home.Mkdir("once");
  std::string kept = home.Mkdir("kept");
  home.Write("once/a.txt", "A");
  int changes = 0;
  reg->SetOnChange([&](bool) { ++changes; });
  ASSERT_TRUE(reg->GrantCanonicalRootOnce(once));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Read(home.At("once/a.txt")), "A");
  EXPECT_EQ(reg->ReadGrants(), std::vector<std::string>{once});
  EXPECT_TRUE(reg->TakeSnapshot().granted_roots.empty());

  ASSERT_TRUE(reg->GrantCanonicalRoot(kept));
  ASSERT_TRUE(reg->GrantCanonicalRootOnce(kept));
  EXPECT_EQ(reg->TakeSnapshot().granted_roots, std::vector<std::string>{kept});
  ASSERT_TRUE(reg->GrantCanonicalRoot(once));  // a kept grant supersedes the one-run grant
  EXPECT_EQ(reg->TakeSnapshot().granted_roots, (std::vector<std::string>{kept, once}));

  reg->RevokeReadRoot(once);
  ASSERT_TRUE(reg->GrantCanonicalRootOnce(once));
  EXPECT_EQ(reg->TakeSnapshot().granted_roots, std::vector<std::string>{kept});

  auto fresh = Manager::New(home.path());
  EXPECT_TRUE(fresh->Restore(reg->TakeSnapshot()).empty());
  EXPECT_EQ(fresh->ReadGrants(), std::vector<std::string>{kept});
}

TEST_F(ReadRoots, DeepestRootWinsAndARootDoesNotCoverItself) {
  std::string a = home.Mkdir("A");
  std::string ab = home.Mkdir("A/b");
  home.Write("A/b/c.png", "C");
  home.Write("A/x.png", "X");
  ASSERT_TRUE(reg->GrantReadRoot(a));
  ASSERT_TRUE(reg->GrantReadRoot(ab));

  auto c = reg->AssetRoot(home.At("A/b/c.png"));
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.root, ab);
  EXPECT_EQ(c.rel, "c.png");
  auto x = reg->AssetRoot(home.At("A/x.png"));
  EXPECT_EQ(x.root, a);
  EXPECT_EQ(x.rel, "x.png");
  EXPECT_EQ(reg->AssetRoot(ab).root, a);      // A/b itself is covered by A only
  EXPECT_FALSE(reg->AssetRoot(a).found);       // A itself by nothing
  EXPECT_EQ(Read(home.At("A/b/c.png")), "C");
  EXPECT_EQ(Read(home.At("elsewhere.png")), "not found");
}

TEST_F(ReadRoots, OpensNeverLeaveTheRoot) {
  std::string docs = home.Mkdir("docs");
  home.Write("secret.txt", "S");
  home.Write("docs/inner/ok.txt", "OK");
  std::string outside = home.Outside("outside");
  ASSERT_TRUE(base::MkdirAll(outside).has_value());
  ASSERT_TRUE(base::WriteFile(outside + "/o.txt", "O").has_value());
  ASSERT_TRUE(base::Symlink(home.At("secret.txt"), home.At("docs/to-secret.txt")).has_value());
  ASSERT_TRUE(base::Symlink(outside, home.At("docs/out")).has_value());
  ASSERT_TRUE(base::Symlink(outside + "/o.txt", home.At("docs/abs-link")).has_value());
  ASSERT_TRUE(base::Symlink("inner/ok.txt", home.At("docs/in-link.txt")).has_value());
  ASSERT_TRUE(reg->GrantReadRoot(docs));

  for (std::string escape : {docs + "/../secret.txt", docs + "/inner/../../secret.txt",
                             home.At("docs/to-secret.txt"), home.At("docs/out/o.txt"), home.At("docs/abs-link")}) {
    auto got = reg->OpenAsset(escape);
    ASSERT_FALSE(got) << escape;
    EXPECT_TRUE(got.error().Is(base::kOutside)) << escape << ": " << got.error().message();
  }
  EXPECT_EQ(Read(home.At("docs/in-link.txt")), "OK");  // a link that stays inside is followed
  EXPECT_EQ(Read(home.At("docs/inner/ok.txt")), "OK");
  EXPECT_TRUE(reg->OpenAsset(home.At("docs/missing.txt")).error().Is(base::kNotExist));

  // The open without links takes only a name that is its own resolved path.
  for (std::string refused : {docs + "/../secret.txt", home.At("docs/to-secret.txt"), home.At("docs/out/o.txt"),
                              home.At("docs/abs-link"), home.At("docs/in-link.txt"), home.At("docs/missing.txt"),
                              home.At("secret.txt")})
    EXPECT_FALSE(reg->OpenAssetWithoutLinks(refused)) << refused;
  auto plain = reg->OpenAssetWithoutLinks(home.At("docs/inner/ok.txt"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain->ReadAll(16), "OK");
}

TEST_F(ReadRoots, NamedPipeDoesNotBlockTheOpen) {
  std::string docs = home.Mkdir("docs");
  ASSERT_EQ(::mkfifo(home.At("docs/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(reg->GrantReadRoot(docs));
  auto got = reg->OpenAsset(home.At("docs/pipe"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->found);
}

TEST_F(ReadRoots, ReplacedFolderIsReopenedButNotThroughALink) {
  std::string docs = home.Mkdir("docs");
  home.Write("docs/a.txt", "old");
  ASSERT_TRUE(reg->GrantReadRoot(docs));
  EXPECT_EQ(Read(home.At("docs/a.txt")), "old");

  ASSERT_TRUE(base::RemoveAll(docs).has_value());
  home.Write("docs/a.txt", "new");
  // A name missing below the folder that was replaced is not missing from
  // the folder now at its path.
  auto below_old = reg->OpenAssetWithoutLinks(home.At("docs/a.txt"));
  ASSERT_FALSE(below_old);
  EXPECT_FALSE(below_old.error().Is(base::kNotExist)) << below_old.error().message();
  EXPECT_EQ(Read(home.At("docs/a.txt")), "new");
  EXPECT_TRUE(reg->OpenAssetWithoutLinks(home.At("docs/b.txt")).error().Is(base::kNotExist));

  // A folder replaced by a link to another folder is not reopened.
  home.Write("other/a.txt", "linked");
  ASSERT_TRUE(base::RemoveAll(docs).has_value());
  ASSERT_TRUE(base::Symlink(home.At("other"), docs).has_value());
  auto got = reg->OpenAsset(home.At("docs/a.txt"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kNotExist));
}

TEST_F(ReadRoots, TrustedRootsCoverWhatIsInside) {
  std::string t = home.Mkdir("team");
  home.Write("team/a.html");
  ASSERT_TRUE(reg->InstallTrustedRoot(t));
  EXPECT_TRUE(reg->TrustedCovers(home.At("team/a.html")));
  EXPECT_FALSE(reg->TrustedCovers(t));
  EXPECT_TRUE(reg->TakeSnapshot().granted_roots.empty());  // trusted roots are not persisted
  reg->RevokeTrustedRoot(t + "/");                         // exact key only
  EXPECT_TRUE(reg->TrustedCovers(home.At("team/a.html")));
  reg->RevokeTrustedRoot(t);
  EXPECT_FALSE(reg->TrustedCovers(home.At("team/a.html")));
  EXPECT_FALSE(reg->AssetRoot(home.At("team/a.html")).found);
}

TEST_F(ReadRoots, LetterCaseOfRevokesAndListingsFollowTheVolume) {
  std::string upper = home.Mkdir("Docs");
  std::string lower = home.Mkdir("docs");
  ASSERT_TRUE(reg->GrantReadRoot(upper));
  reg->RevokeReadRoot(home.At("DOCS"));  // case-sensitive: nothing matches
  EXPECT_EQ(reg->ReadGrants(), std::vector<std::string>{upper});
  ASSERT_TRUE(reg->GrantReadRoot(lower));
  ASSERT_TRUE(reg->GrantReadRoot(home.Mkdir("Docs/sub")));
  {
    CaseFlag insensitive(true);
    EXPECT_EQ(reg->ReadGrants(), (std::vector<std::string>{upper, home.At("Docs/sub")}));  // "docs" folds into "Docs"
    reg->RevokeReadRoot(home.At("DOCS"));
    EXPECT_EQ(reg->ReadGrants(), std::vector<std::string>{home.At("Docs/sub")});  // subfolders keep their grant
  }
}

}  // namespace
}  // namespace fernwick::server::session
