// Free numbered names and the rule of which pages may make new documents,
// in process: a page on the site of a folder outside the trusted folders may
// make documents once it runs, and is asked about until then.
#include "core/program/sites/new_document.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/trust/questions/ask.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/program/trusted/trust_test_fixture.h"
#include "core/pages/site/answers.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

namespace fs = std::filesystem;

TEST(FreeNames, NumberedNamesKeepTheExtensionAfterTheNumber) {
  struct Case {
    std::string stem, ext;
    int n;
    std::string want;
  } cases[] = {{"plan-new", ".html", 1, "plan-new.html"},
               {"plan-new", ".html", 2, "plan-new-2.html"},
               {"plan-new", ".html", 99, "plan-new-99.html"},
               {"notes-new", "", 1, "notes-new"},
               {"notes-new", "", 3, "notes-new-3"}};
  for (const Case& c : cases) EXPECT_EQ(NumberedNames(c.stem, c.ext)(c.n), c.want) << c.stem << c.ext << c.n;
}

class FreeDocument : public ::testing::Test {
 protected:
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  base::ScopedTempDir dir_;
};

TEST_F(FreeDocument, TakesTheFirstFreeNameAndNeverReplacesAFile) {
  const NumberedName name = NumberedNames("plan-new", ".html");
  std::ofstream(dir_.Sub("plan-new.html")) << "kept";
  auto made = CreateFreeDocument(dir_.path(), name, "<p>new</p>");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, dir_.Sub("plan-new-2.html"));
  EXPECT_EQ(*base::ReadFile(*made), "<p>new</p>");
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(*base::ReadFile(dir_.Sub("plan-new.html")), "kept");
  EXPECT_EQ(Names(), (std::vector<std::string>{"plan-new-2.html", "plan-new.html"}));

  // A name function without an extension.
  auto bare = CreateFreeDocument(dir_.path(), NumberedNames("notes-new", ""), "x");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, dir_.Sub("notes-new"));
}

TEST_F(FreeDocument, AllNamesTakenOrAFailedWriteLeaveNoFile) {
  const NumberedName name = NumberedNames("plan-new", ".html");
  for (int n = 1; n <= kFreeNames; ++n) std::ofstream(dir_.Sub(name(n))) << n;
  auto full = CreateFreeDocument(dir_.path(), name, "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "every name from plan-new.html to plan-new-99.html is taken");
  EXPECT_EQ(Names().size(), 99u);  // no hidden file is left behind

  auto nowhere = CreateFreeDocument(dir_.Sub("missing"), name, "x");
  EXPECT_FALSE(nowhere);
  EXPECT_FALSE(fs::exists(dir_.Sub("missing")));
}

// Answers no question; keeps each one asked.
class Recording : public confirm::Confirmer {
 public:
  std::vector<confirm::Ask> asked;
  base::Result<confirm::Reply> Ask(const base::Context&, const confirm::Ask& q) override {
    asked.push_back(q);
    return confirm::Reply{.choice = "later", .id = q.id};
  }
  void Close(const std::string&) override {}
};

class PageDocuments : public testing::TrustApp {
 protected:
  void SetUp() override {
    TrustApp::SetUp();
    a.shell = true;
    tiers_ = std::make_shared<Tiers>(Tiers::Env{.config_dir = rt.config_dir});
    a.tiers = tiers_;
    a.document_asks = std::make_shared<DocumentAsks>(
        DocumentAsks::Env{.tiers = tiers_.get(), .home = home, .shell = true, .registry = &asks_});
  }
  void TearDown() override {
    a.document_asks.reset();
    TrustApp::TearDown();
  }
  // Serves page on the site of its own folder, outside the trusted folders.
  void OnFolderSite(const std::string& page) {
    const std::string folder = std::filesystem::path(page).parent_path();
    auto site = BuildSite(a, folder, folder, false);
    std::lock_guard lk(a.mu);
    PublishLocked(a, site);
    ASSERT_TRUE(RegisterLocked(a, *site, page, server::session::ViaOpened));
  }
  std::shared_ptr<Tiers> tiers_;
  Recording asks_;
};

TEST_F(PageDocuments, AFolderSitePageIsAskedAboutUntilItRuns) {
  const std::string page = home + "/Downloads/plan.html";
  std::ofstream(page) << "<!doctype html><html><body><script>1</script></body></html>";
  OnFolderSite(page);

  auto refused = NewDocumentForPage(a, NewDocumentSites(a), page, server::session::ViaOpened, "<html></html>");
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().Find(server::kActionRefusal));
  EXPECT_EQ(refused.error().Find(server::kActionRefusal)->message(), kAllowPageFirst);
  ASSERT_EQ(asks_.asked.size(), 1u);
  EXPECT_EQ(asks_.asked[0].document, page);
  EXPECT_FALSE(fs::exists(home + "/Downloads/plan-new.html"));

  // Allowed for its code, it makes its copy beside itself; not the
  // person's own, since the page is not.
  auto judged = tiers_->Read(page);
  ASSERT_TRUE(tiers_->AllowDocument(page, judged.verdict.code));
  auto made = NewDocumentForPage(a, NewDocumentSites(a), page, server::session::ViaOpened, "<html><body></body></html>");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(fs::exists(home + "/Downloads/plan-new.html"));
  EXPECT_FALSE(tiers_->Store()->PathTrust(home + "/Downloads/plan-new.html").second);
  EXPECT_EQ(asks_.asked.size(), 1u);
}

TEST_F(PageDocuments, APageOnItsOwnSiteOutsideTrustedFoldersIsRefusedWithoutAQuestion) {
  const std::string page = home + "/Downloads/own.html";
  std::ofstream(page) << "<!doctype html><html><body></body></html>";
  auto refused = NewDocumentForPage(a, NewDocumentSites(a), page, server::session::ViaOpened, "<html></html>");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Find(server::kActionRefusal));
  EXPECT_TRUE(asks_.asked.empty());
  EXPECT_FALSE(fs::exists(home + "/Downloads/own-new.html"));
}

}  // namespace
}  // namespace fernwick::flows
