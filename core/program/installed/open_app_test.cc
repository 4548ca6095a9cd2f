// Which documents open as their apps, and the windows asked to save.
#include "core/program/installed/open_app.h"

#include "core/program/installed/install_fixture_testing.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
using OpenAppTest = InstallAppTest;
namespace fs = std::filesystem;

TEST_F(OpenAppTest, AWindowsLinksReachTheBrowserOnlyForWebAndMailAddresses) {
  std::vector<std::string> opened;
  rt.launch_browser = [&opened](const std::string& url) {
    opened.push_back(url);
    return base::Ok();
  };
  const std::string long_one = "https://example.com/" + std::string(8200, 'a');
  for (const std::string url : {"HTTPS://example.com/a", "http://example.com/", "mailto:someone@example.com",
                                "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "not a url%",
                                long_one.c_str()}) {
    OpenAppURL(a, url);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://example.com/a", "http://example.com/",
                                               "mailto:someone@example.com"}));
}

TEST_F(OpenAppTest, HTMLFilesByExtensionAndKind) {
  fs::create_directories(home + "/docs/dir.html");
  for (const char* name : {"a.html", "B.HTML", "c.fernwick", "d.htm", "e", "f.html.txt"})
    std::ofstream(home + "/docs/" + name) << "<html></html>";
  fs::create_symlink(home + "/docs/a.html", home + "/docs/link.html");
  struct Case {
    const char* name;
    bool html;
  } cases[] = {{"a.html", true},  {"B.HTML", true},      {"c.fernwick", true}, {"link.html", true},  {"d.htm", false},
               {"e", false},      {"f.html.txt", false}, {"dir.html", false},  {"gone.html", false}};
  for (const Case& c : cases) EXPECT_EQ(IsHTMLFile(home + "/docs/" + c.name), c.html) << c.name;
}

TEST_F(OpenAppTest, OnlyAWindowedAppWhileAppsAreOn) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  auto found = WindowedAppFor(a, r.document_path);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, r.id);
  EXPECT_FALSE(WindowedAppFor(a, home + "/docs/other.html"));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.windowless = true; }));
  EXPECT_FALSE(WindowedAppFor(a, r.document_path));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.windowless = false; }));
  rt.cfg->SetPageAppsEnabled(false);
  EXPECT_FALSE(WindowedAppFor(a, r.document_path));
  EXPECT_FALSE(OpenInstalledApp(a, r.document_path));
  // Without a window running nothing is waited for.
  EXPECT_TRUE(FlushPageApps(a).empty());
}

}  // namespace
}  // namespace fernwick::installed
