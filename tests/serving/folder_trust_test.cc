// Folders trusted at a page's request, from the read-only banner and from a
// read question, against the running program. The questions are shown by
// the stand-in zenity and the notifications recorded by a stand-in
// notify-send; without a display nothing is asked and nothing remembered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <re2/re2.h>

#include "lib/json/reader.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOk = "{\"ok\":true}";
constexpr std::string_view kDenied = "{\"ok\":false,\"error\":\"denied\"}";
constexpr std::string_view kNoDisplayAdvice = "Fernwick cannot ask you questions in a window here (";
const std::string kClick = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-User: ?1\r\n";

// The --text= argument of a recorded question.
std::string TextOf(const std::vector<std::string>& argv) {
  for (const std::string& arg : argv) {
    if (arg.starts_with("--text=")) return arg.substr(7);
  }
  return "";
}
bool HasArg(const std::vector<std::string>& argv, const std::string& arg) {
  return std::find(argv.begin(), argv.end(), arg) != argv.end();
}

class FolderTrust : public ServingTest {
 protected:
  // The person's home: the main folders, a project, and a private folder.
  void Home() {
    for (const char* d : {"Documents", "Downloads", "Desktop", "Private"}) fs::create_directories(f.home + "/" + d);
    Put("Private/x.txt", "secret");
  }
  // The trusted folders of config.json: (id, path) in order.
  std::vector<std::pair<std::string, std::string>> Trusted() {
    std::vector<std::pair<std::string, std::string>> out;
    auto v = json::Read(f.ReadConfig());
    if (!v || !v->IsObject()) return out;
    const json::Value* list = v->Find("workspaceFolders");
    if (!list || !list->IsArray()) return out;
    for (const json::Value& e : list->array()) {
      if (!e.IsObject()) continue;
      const json::Value* id = e.Find("id");
      const json::Value* path = e.Find("path");
      out.emplace_back(id && id->IsString() ? id->string() : "", path && path->IsString() ? path->string() : "");
    }
    return out;
  }
  // Waits up to 10 s until n standard-error lines contain text.
  bool WaitCount(const std::string& text, int n) {
    for (int i = 0; i < 200 && Count(text) < n; i++) std::this_thread::sleep_for(50ms);
    return Count(text) == n;
  }
  // Waits up to 10 s until the recorded notices hold a line starting with text.
  bool WaitNotice(const std::string& text) {
    for (int i = 0; i < 200; i++) {
      for (const std::string& line : FileLines(notices)) {
        if (line.starts_with(text)) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::string notices;
};

// Questions shown and answered through the stand-ins.
class FolderTrustAsked : public FolderTrust {
 protected:
  void SetUp() override {
    Home();
    f.KeepTrustedFoldersUnserved();  // a trusted folder's own site answers
    notices = RecordNotices(f);
    zenity.Install(f);
  }
  StandInZenity zenity;
};

TEST_F(FolderTrustAsked, APageThePersonOpenedAsksToTrustItsFolder) {
  const std::string index = Put("Code/site/index.html", "<html><body>site</body></html>\n");
  const std::string other = Put("Code/other/index.html", "<html><body>other</body></html>\n");
  const std::string notes = Put("Documents/page.html", "<html><body>notes</body></html>\n");
  Put("Code/site/b.fernwick", "<html><body>b</body></html>\n");
  Put("Code/site/sub/data.json", "{\"n\":1}");
  fs::create_directory_symlink(f.home + "/Private", f.home + "/Code/site/out");
  Launch({index, other, notes});

  // "Trust folder": trusted, and the settings name the folder.
  zenity.AnswerAll(0);
  const std::string token = TokenOf(Opened(0));
  ASSERT_FALSE(token.empty());
  RawAnswer yes = Post(Opened(0).host, "/_/workspace-request/" + token, "");
  EXPECT_EQ(yes.status, 200);
  EXPECT_EQ(yes.body, kOk);
  ASSERT_EQ(zenity.Questions().size(), 1u);
  const std::vector<std::string> asked = zenity.Questions()[0];
  EXPECT_TRUE(TextOf(asked).starts_with(index + " wants to trust its folder:\n\n" + f.home + "/Code/site\n\n"))
      << TextOf(asked);
  EXPECT_TRUE(HasArg(asked, "--ok-label=Trust folder"));
  EXPECT_TRUE(HasArg(asked, "--cancel-label=Deny"));
  auto trusted = Trusted();
  ASSERT_EQ(trusted.size(), 1u);
  EXPECT_FALSE(trusted[0].first.empty());
  EXPECT_EQ(trusted[0].second, f.home + "/Code/site");

  // Its app documents move to the folder's own address, where the folder
  // reads without a question, but not through a link that leaves it.
  const std::string site = TrustedSite("Code/site");
  ASSERT_FALSE(site.empty());
  RawAnswer moved = Get(Opened(0).host, "/Code/site/b.fernwick", kClick);
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.header["location"], "http://" + site + "/Code/site/b.fernwick");
  RawAnswer b = Get(site, "/Code/site/b.fernwick", kClick);
  EXPECT_EQ(b.status, 200);
  const std::string b_url = "http://" + site + "/Code/site/b.fernwick";
  RawAnswer data = Get(site, "/Code/site/sub/data.json", Subresource("empty", b_url));
  EXPECT_EQ(data.status, 200);
  EXPECT_EQ(data.body, "{\"n\":1}");
  RawAnswer out = Get(site, "/Code/site/out/x.txt", Subresource("empty", b_url));
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(zenity.Questions().size(), 1u);

  // "Deny": refused, and the folder is not asked about again on that site.
  zenity.AnswerAll(1);
  const std::string other_token = TokenOf(Opened(1));
  RawAnswer no = Post(Opened(1).host, "/_/workspace-request/" + other_token, "");
  EXPECT_EQ(no.status, 403);
  EXPECT_EQ(no.body, kDenied);
  EXPECT_EQ(Post(Opened(1).host, "/_/workspace-request/" + other_token, "").status, 403);
  EXPECT_EQ(zenity.Questions().size(), 2u);
  EXPECT_EQ(Trusted().size(), 1u);

  // A main personal folder: refused unasked, and the person is told.
  const std::string notes_token = TokenOf(Opened(2));
  RawAnswer personal = Post(Opened(2).host, "/_/workspace-request/" + notes_token, "");
  EXPECT_EQ(personal.status, 403);
  EXPECT_EQ(personal.body, kDenied);
  EXPECT_EQ(zenity.Questions().size(), 2u);
  EXPECT_TRUE(WaitNotice(f.home + "/Documents was not trusted."));
  EXPECT_EQ(Count("Trust request refused for protected folder " + f.home + "/Documents"), 1);
}

TEST_F(FolderTrustAsked, TheBannerOfAFileReachedFromALinkAsksToTrustItsFolder) {
  const std::string page = Put("Code/site/index.html", "<html><body>site</body></html>\n");
  Put("Code/site/style.css", "p{}");
  Put("Code/site/app.fernwick", "<html><body>app</body></html>\n");
  AllowDocument(page);
  Launch({page});
  const SiteURL p = Opened();
  const std::string page_url = "http://" + p.host + p.path;

  // The site may read the page's folder once the person allowed it.
  zenity.AnswerAll(0);
  ASSERT_EQ(Get(p.host, "/Code/site/style.css", Subresource("style", page_url)).status, 200);
  ASSERT_EQ(zenity.Questions().size(), 1u);

  RawAnswer linked = Get(p.host, "/Code/site/app.fernwick", kClick + "Referer: " + page_url + "\r\n");
  ASSERT_EQ(linked.status, 200);
  std::string nonce;
  ASSERT_TRUE(RE2::PartialMatch(linked.body, R"re(nonce:"([A-Za-z0-9_-]+)")re", &nonce)) << linked.body;
  RawAnswer yes = Post(p.host, "/_/open-request", "{\"nonce\":\"" + nonce + "\"}");
  ASSERT_EQ(zenity.Questions().size(), 2u);
  EXPECT_TRUE(TextOf(zenity.Questions()[1])
                  .starts_with("You reached this file from a link rather than opening it yourself.\n\n" + f.home +
                               "/Code/site/app.fernwick wants to trust its folder:"))
      << TextOf(zenity.Questions()[1]);
  EXPECT_EQ(yes.status, 200);
  const std::string site = TrustedSite("Code/site");
  ASSERT_FALSE(site.empty());
  EXPECT_EQ(yes.body, "{\"ok\":true,\"url\":\"http://" + site + "/Code/site/app.fernwick\"}");
  ASSERT_EQ(Trusted().size(), 1u);
  EXPECT_EQ(Trusted()[0].second, f.home + "/Code/site");
}

TEST_F(FolderTrustAsked, ANeighbourInATrustedFolderGoesToThatFoldersSite) {
  const std::string page = Put("Code/site/index.html", "<html><body>site</body></html>\n");
  Put("Code/lib/notes.html", "<html><body>lib notes</body></html>\n");
  Launch({page}, "\"trustedFolders\": [\"" + f.home + "/Code/lib\"]");
  const SiteURL p = Opened();
  RawAnswer moved = Get(p.host, "/Code/lib/notes.html?v=1", kClick);
  ASSERT_EQ(moved.status, 302) << moved.body;
  EXPECT_EQ(moved.header["cache-control"], "no-store");
  std::string there, path;
  ASSERT_TRUE(RE2::FullMatch(moved.header["location"], R"(http://([^/]+)(/Code/lib/notes\.html)\?v=1)", &there, &path))
      << moved.header["location"];
  EXPECT_NE(there, p.host);
  RawAnswer served = Get(there, path, kClick);
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("lib notes"), std::string::npos) << served.body;
  EXPECT_TRUE(zenity.Questions().empty());
}

TEST_F(FolderTrustAsked, AReadQuestionOffersToTrustAFolderButNotAPersonalOne) {
  const std::string page = Put("Code/site/index.html", "<html><body>site</body></html>\n");
  Put("Code/lib/lib.js", "lib();");
  Put("Documents/notes/n.css", "n{}");
  AllowDocument(page);
  Launch({page});
  const SiteURL p = Opened();
  const std::string page_url = "http://" + p.host + p.path;

  zenity.AnswerAll(1, "Trust this folder");
  RawAnswer lib = Get(p.host, "/Code/lib/lib.js", Subresource("script", page_url));
  EXPECT_EQ(lib.status, 200);
  EXPECT_EQ(lib.body, "lib();");
  ASSERT_EQ(zenity.Questions().size(), 1u);
  EXPECT_TRUE(HasArg(zenity.Questions()[0], "--extra-button=Trust this folder"));
  ASSERT_FALSE(TrustedSite("Code/lib").empty());
  ASSERT_EQ(Trusted().size(), 1u);
  EXPECT_EQ(Trusted()[0].second, f.home + "/Code/lib");

  zenity.AnswerAll(0);
  RawAnswer notes = Get(p.host, "/Documents/notes/n.css", Subresource("style", page_url));
  EXPECT_EQ(notes.status, 200);
  const auto questions = zenity.Questions();
  ASSERT_EQ(questions.size(), 2u);
  for (const std::string& arg : questions[1]) EXPECT_FALSE(arg.starts_with("--extra-button")) << arg;
  EXPECT_EQ(Trusted().size(), 1u);
}

// Without a display nothing can be asked: the request is refused, the
// advice is logged, and the next request asks again.
TEST_F(FolderTrust, WithoutADisplayTheRequestIsRefusedAndAskedAgain) {
  Home();
  const std::string index = Put("Code/site/index.html", "<html><body>site</body></html>\n");
  Launch({index});
  EXPECT_EQ(Count(std::string(kNoDisplayAdvice)), 1);  // at start-up
  const std::string token = TokenOf(Opened());
  const std::string failed = "Trust dialog error for " + f.home + "/Code/site: ";
  for (int round = 1; round <= 2; round++) {
    RawAnswer no = Post(Opened().host, "/_/workspace-request/" + token, "");
    EXPECT_EQ(no.status, 403);
    EXPECT_EQ(no.body, kDenied);
    EXPECT_TRUE(WaitCount(failed, round));
    EXPECT_TRUE(WaitCount(std::string(kNoDisplayAdvice), round + 1));
  }
  EXPECT_EQ(Count("folder suppressed for this session"), 0);
  EXPECT_TRUE(Trusted().empty());
}

// A folder trusted from a page's question is served at its own name too;
// the page's single-file site, whose request asked, is closed meanwhile.
class FolderTrustServed : public FolderTrust {
 protected:
  void SetUp() override {
    Home();
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    zenity.Install(f);
  }
  StandInZenity zenity;
};

TEST_F(FolderTrustServed, AFolderTrustedFromItsPageIsServed) {
  const std::string index = Put("Code/site/index.html", "<html><body>site</body></html>\n");
  Launch({index});
  zenity.AnswerAll(0);
  const std::string token = TokenOf(Opened(0));
  ASSERT_FALSE(token.empty());
  RawAnswer yes = Post(Opened(0).host, "/_/workspace-request/" + token, "");
  EXPECT_EQ(yes.status, 200) << yes.body;
  EXPECT_TRUE(
      WaitCount(fmt::format("Serving trusted folder {}/Code/site at http://site.fernwick.localhost:{}", f.home, port), 1));
  RawAnswer served = Get(fmt::format("site.fernwick.localhost:{}", port), "/index.html", kClick);
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("site"), std::string::npos) << served.body;
  // The asking request was not waited for as a write in flight.
  EXPECT_EQ(Count("while a write to its files was still in progress"), 0);
}

}  // namespace
}  // namespace fernwick::testing
