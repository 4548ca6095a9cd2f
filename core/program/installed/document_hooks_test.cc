// The hooks of app documents: saves and outside edits moving an app's code
// state, and what an app window's page load is served with.
#include "core/program/installed/document_hooks.h"

#include <re2/re2.h>

#include "core/pages/site/answers.h"
#include "core/pages/session/manager.h"
#include "core/program/installed/app_watch.h"
#include "core/program/installed/install_fixture_testing.h"
#include "lib/base/crypto.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/code_identity/codeset.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
using DocumentHooksTest = InstallAppTest;
namespace fs = std::filesystem;

constexpr char kFullAccess[] =
    R"(<html><head><title>Todo</title><script type="text/x-wisp-app">{"can":["full-access"]}</script></head>)"
    R"(<body><script>let n = 1;</script></body></html>)";

std::string Identity(const std::string& p) { return platform::DirIdentity(p); }

TEST_F(DocumentHooksTest, SavesAndOutsideEditsMoveTheCodeState) {
  // The person's own app in a shared folder: a save with new code waits.
  pageapps::Record mine = Installed(Page("shared/todo.html", "Todo"));
  ASSERT_TRUE(rt.cfg->SetShared(home + "/shared", "Dropbox", true, Identity));
  NotePageAppSaved(a, mine.document_path, "<html><body><script>let n = 2;</script></body></html>");
  EXPECT_FALSE(store().Get(mine.id)->code.pending.empty());
  // A save of a page that is no app's touches nothing.
  NotePageAppSaved(a, home + "/docs/other.html", "<html><body><script>let m = 2;</script></body></html>");

  // An app from elsewhere, edited outside the core: new code without new
  // origins is taken, code reaching a new origin waits.
  pageapps::Record other = Installed(Page("docs/notes.html", "Notes"));
  ASSERT_TRUE(store().Update(other.id, [](pageapps::Record& r) { r.owner = "elsewhere"; }));
  DocumentOutsideEdited(a, other.document_path, "<html><body><script>let n = 3;</script></body></html>");
  pageapps::Record now = *store().Get(other.id);
  EXPECT_TRUE(now.code.pending.empty());
  EXPECT_EQ(now.code.Current(), codeset::Of("<html><body><script>let n = 3;</script></body></html>")->HashV2);
  DocumentOutsideEdited(a, other.document_path,
                        R"(<html><body><script src="https://cdn.example.com/x.js"></script></body></html>)");
  EXPECT_FALSE(store().Get(other.id)->code.pending.empty());
}

TEST_F(DocumentHooksTest, AnOutsideEditEndsTheSitesClaimOnItsLastWrite) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto routed = flows::Route(a, r.document_path, server::session::ViaOpened);
  ASSERT_TRUE(routed);
  auto file = routed->site->sessions->LookupByPath(r.document_path);
  ASSERT_NE(file, nullptr);
  const std::string wrote = "<html><body><script>let n = 2;</script></body></html>";
  {
    std::lock_guard held(*file);
    file->RecordServerWrite(base::Sha256Hex(wrote));
    file->NoteWriteByThisHost();
  }
  ASSERT_TRUE(IsServerOwnWrite(a, r.document_path, wrote));
  // The site's own bytes seen again change nothing; other bytes end it.
  DocumentOutsideEdited(a, r.document_path, wrote);
  EXPECT_TRUE(IsServerOwnWrite(a, r.document_path, wrote));
  DocumentOutsideEdited(a, r.document_path, "<html><body><script>let n = 3;</script></body></html>");
  EXPECT_FALSE(IsServerOwnWrite(a, r.document_path, wrote));
}

TEST_F(DocumentHooksTest, AnAppWindowLoadGetsItsTokenAndPolicy) {
  ASSERT_TRUE(a.apps->StartWindows(rt.config_dir, [](const std::string&) {}));
  const std::string doc = home + "/Tools/todo.html";
  fs::create_directories(home + "/Tools");
  std::ofstream(doc) << kFullAccess;
  ASSERT_TRUE(rt.cfg->AddTrustedFolder(home + "/Tools", Identity(home + "/Tools")));
  pageapps::Record r = Installed(doc);
  const std::string o = "http://" + r.address + ".localhost:4545";
  auto [token, policy] = AppServed(a, doc, kFullAccess, kFullAccess, o + "/todo.html");
  EXPECT_TRUE(RE2::FullMatch(token, "[0-9a-f]{32}")) << token;
  EXPECT_EQ(policy, "script-src 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' " + o + "/_/wispjs/ " + o +
                        "/_/offline/boot.js " + o + "/Tools/; worker-src " + o + "/_/sync/worker.js " + o +
                        "/_/sync/data-worker.js " + o + "/_/offline/sw.js; object-src 'none'; base-uri 'self'");
  // Each load has a token of its own.
  EXPECT_NE(AppServed(a, doc, kFullAccess, kFullAccess, o + "/todo.html").first, token);

  // Without full access or a service power: the token only.
  const std::string plain = Page("Tools/notes.html", "Notes");
  pageapps::Record n = Installed(plain);
  const std::string page = base::ReadFile(plain).value_or("");
  auto [t2, p2] = AppServed(a, plain, page, page, "http://" + n.address + ".localhost:4545/notes.html");
  EXPECT_EQ(t2.size(), 32u);
  EXPECT_EQ(p2, "");
  // A page that is no app's gets neither.
  EXPECT_EQ(AppServed(a, home + "/docs/x.html", page, page, o + "/x.html"), (std::pair<std::string, std::string>{}));
}

TEST_F(DocumentHooksTest, OnlyAnAppFromElsewhereIsLimited) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  const std::string o = "http://" + r.address + ".localhost:4545";
  EXPECT_EQ(DocumentPolicy(a, r.document_path, o + "/todo.html"), "");
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) {
    x.owner = "elsewhere";
    x.code.reach = {"https://fonts.example.com"};
  }));
  const std::string limited = DocumentPolicy(a, r.document_path, o + "/todo.html");
  EXPECT_NE(limited.find("https://fonts.example.com"), std::string::npos) << limited;
  EXPECT_EQ(limited.find("https://cdn.example.com"), std::string::npos) << limited;
}

TEST_F(DocumentHooksTest, OpeningTheAppOfAPage) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto opened = OpenPageApp(a, home + "/docs/other.html");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "The app was removed. Install it again from this menu.");
  rt.cfg->SetPageAppsEnabled(false);
  opened = OpenPageApp(a, r.document_path);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().Find(server::kActionRefusal));
  EXPECT_EQ(opened.error().message(),
            "HTML file apps are turned off. Turn Allow HTML file apps back on in Settings, Apps first.");
}

}  // namespace
}  // namespace fernwick::installed
