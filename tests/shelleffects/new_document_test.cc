// New documents made from a page: the first free numbered name beside the
// page, the person's own when the page is and the code is the same, one
// every 5 seconds per site, and the refusals of pages that may not make
// documents and of folders with every name taken.
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kNewDocumentPage[] = "<!doctype html><html><head><title>Plan</title></head><body><p>plan</p></body></html>\n";

class NewDocument : public ShellEffects {
 protected:
  // Pages make documents on single-file sites: the trusted folders here
  // keep their own sites.
  void SetUp() override {
    ShellEffects::SetUp();
    f_.KeepTrustedFoldersUnserved();
  }
  // Records a document as the person's own before the core starts.
  void Mine(const std::string& path) {
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->TrustPath(path, false, "created"));
  }
  // How the document became the person's own ("" when it did not).
  std::string MineHow(const std::string& path) {
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    if (!store) return "<no store>";
    auto [rec, found] = store->PathTrust(path);
    return found ? rec.how : "";
  }
  // Opens the page and reads its save token; the page's site host.
  std::string OpenPage(const std::string& path) {
    std::string url = Open(path);
    std::string host = url.substr(7, url.find('/', 7) - 7);
    RawAnswer page = Page(host, url.substr(7 + host.size()));
    EXPECT_EQ(page.status, 200) << url << page.body;
    token_ = TokenOf(page.body);
    EXPECT_FALSE(token_.empty()) << page.body;
    return host;
  }
  RawAnswer Make(const std::string& host, const std::string& markup) {
    return PagePost(host, "/_/new-document/" + token_, "text/html; charset=utf-8", markup);
  }
  // A page that may not make documents yet is refused, asked about, and
  // leaves no file where its new document would have gone.
  void ExpectRefusedUntilAllowed(const std::string& host, const std::string& not_made) {
    RawAnswer refused = Make(host, "<html><body></body></html>");
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_TRUE(base::Contains(refused.body, "Allow this page first. Fernwick is asking you about it now."))
        << refused.body;
    EXPECT_FALSE(fs::exists(not_made));
  }
  std::string token_;
};

TEST_F(NewDocument, APageInATrustedFolderMakesNumberedCopiesBesideItself) {
  const std::string notes = Folder("notes");
  const std::string plan = Put("notes/plan.html", kNewDocumentPage);
  Mine(plan);
  Start(fmt::format(R"("workspaceFolders":[{}])", Entry("a1a1a1a1a1a1a1a1", notes)));
  const std::string host = OpenPage(plan);

  RawAnswer made = Make(host, "<!doctype html><html><head><title>Plan</title></head><body></body></html>\n");
  ASSERT_EQ(made.status, 200) << made.body;
  json::Value answer = JSON(made.body);
  EXPECT_EQ(answer["ok"].AsBool().value_or(false), true);
  EXPECT_EQ(answer["href"].string(), "http://" + host + "/notes/plan-new.html");
  auto bytes = base::ReadFile(notes + "/plan-new.html");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(base::Contains(*bytes, "<title>Plan</title></head><body></body>")) << *bytes;
  EXPECT_EQ(fs::status(notes + "/plan-new.html").permissions() & fs::perms::owner_write, fs::perms::owner_write);
  EXPECT_EQ(MineHow(notes + "/plan-new.html"), "new-document");
  EXPECT_TRUE(LogHas(fmt::format("Created {}/plan-new.html, a new blank document from {}", notes, plan)));
  // The copy is served: its address answers.
  RawAnswer copy = Page(host, "/notes/plan-new.html");
  EXPECT_EQ(copy.status, 200) << copy.body;

  // A second one within 5 seconds waits; then it takes the next name. Its
  // scripts differ from the page's, so it is not taken as the person's own.
  const std::string scripted =
      "<!doctype html><html><head><title>Plan</title><script>alert(1)</script></head><body></body></html>\n";
  RawAnswer paced = Make(host, scripted);
  EXPECT_EQ(paced.status, 429) << paced.body;
  RawAnswer second;
  for (int i = 0; i < 40; ++i) {
    second = Make(host, scripted);
    if (second.status != 429) break;
    usleep(250000);
  }
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(JSON(second.body)["href"].string(), "http://" + host + "/notes/plan-new-2.html");
  EXPECT_TRUE(fs::exists(notes + "/plan-new-2.html"));
  EXPECT_EQ(MineHow(notes + "/plan-new-2.html"), "");
  // No hidden file is left beside them.
  for (const auto& e : fs::directory_iterator(notes)) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

TEST_F(NewDocument, EveryNameTakenFailsAndWritesNothing) {
  const std::string full = Folder("full");
  const std::string page = Put("full/full.html", kNewDocumentPage);
  Mine(page);
  for (int n = 1; n <= 99; ++n) Put(n == 1 ? "full/full-new.html" : fmt::format("full/full-new-{}.html", n), "x");
  Start(fmt::format(R"("workspaceFolders":[{}])", Entry("c3c3c3c3c3c3c3c3", full)));
  const std::string host = OpenPage(page);
  RawAnswer failed = Make(host, "<html><body></body></html>");
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_TRUE(base::Contains(failed.body, "Couldn't make a new document. Try again.")) << failed.body;
  EXPECT_TRUE(LogHas(fmt::format("Error making a new document from {}: every name from full-new.html to "
                                 "full-new-99.html is taken",
                                 page)));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(full)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 100u);
}

TEST_F(NewDocument, APageOutsideTrustedFoldersMayNotMakeDocuments) {
  const std::string page = Put("Downloads/stranger.html", kNewDocumentPage);
  Start();
  const std::string host = OpenPage(page);
  ExpectRefusedUntilAllowed(host, f_.home + "/Downloads/stranger-new.html");
}

// A page Fernwick made may make documents outside trusted folders, unless
// its code cannot be judged (here it starts with a UTF-16 byte order mark):
// its tier is unknown, so it is refused and the person is asked about it,
// in the app's list of questions.
TEST_F(NewDocument, AnUnjudgedPageMadeHereIsRefusedAndAskedAbout) {
  const std::string page = Put("Drafts/made.html", std::string("\xFF\xFE") + kNewDocumentPage);
  Mine(page);
  Start();
  const std::string host = OpenPage(page);
  ExpectRefusedUntilAllowed(host, f_.home + "/Drafts/made-new.html");
  json::Value asked = WaitRequest([&](const json::Value& r) { return r["document"].StringOr("") == page; });
  ASSERT_TRUE(asked.IsObject()) << "no question about " << page;
  EXPECT_EQ(asked["kind"].StringOr(""), "unknownDocument") << json::WriteScript(asked);
  EXPECT_EQ(asked["detail"].StringOr(""), "unreadable") << json::WriteScript(asked);
}

}  // namespace
}  // namespace fernwick::testing
