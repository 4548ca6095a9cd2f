// A moved app document's registration on the site that serves it, and the
// address the settings keep for it, follow it to its new path.
#include "core/program/installed/moved_document.h"

#include "core/program/installed/install_fixture_testing.h"
#include "core/system/config/config.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
using MovedDocumentTest = InstallAppTest;
namespace fs = std::filesystem;

TEST_F(MovedDocumentTest, ADocumentsOwnSiteKeepsItsRegistrationAndAddressAtTheNewPath) {
  const std::string from = Page("docs/todo.html", "Todo"), to = home + "/docs/renamed.html";
  auto own = flows::Route(a, from, server::session::ViaOpened);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->site->key, from);
  const std::string slug = own->site->slug, token = own->site->sessions->LookupByPath(from)->Token();
  ASSERT_EQ(rt.cfg->SiteSlug(from), slug);
  fs::rename(from, to);

  EXPECT_EQ(RebindMovedSiteDocument(a, from, to), own->site->URL("docs/renamed.html"));
  EXPECT_EQ(own->site->key, to);
  ASSERT_NE(own->site->sessions->LookupByPath(to), nullptr);
  EXPECT_EQ(own->site->sessions->LookupByPath(to)->Token(), token);
  EXPECT_EQ(rt.cfg->SiteSlug(to), slug);
  EXPECT_EQ(rt.cfg->SiteSlug(from), "");
  EXPECT_NE(base::ReadFile(rt.config_dir + "/config.json").value_or("").find(to), std::string::npos);
}

TEST_F(MovedDocumentTest, WithoutASiteOnlyTheKeptAddressMoves) {
  const std::string from = Page("docs/todo.html", "Todo"), to = home + "/docs/renamed.html";
  {
    std::lock_guard lk(a.mu);
    rt.cfg->RememberSiteSlug(from, "quiet-otter");
  }
  fs::rename(from, to);
  EXPECT_EQ(RebindMovedSiteDocument(a, from, to), "");
  EXPECT_EQ(rt.cfg->SiteSlug(to), "quiet-otter");
  EXPECT_EQ(rt.cfg->SiteSlug(from), "");
  // Nothing to carry: nothing changes.
  EXPECT_EQ(RebindMovedSiteDocument(a, home + "/docs/none.html", home + "/docs/other.html"), "");
  EXPECT_EQ(rt.cfg->SiteSlug(home + "/docs/other.html"), "");
}

}  // namespace
}  // namespace fernwick::installed
