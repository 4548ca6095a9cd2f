#include "core/trust/capability_gate/gate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace fernwick::pagegate {
namespace {

using namespace std::chrono_literals;

// A host that answers from tables and records what it was asked.
class ScriptedHost : public Host {
 public:
  bool AskClaimFor(const base::Context& ctx, const std::string& file, const std::string& question) override {
    std::unique_lock lk(mu);
    questions.push_back(question);
    asked.push_back(file);
    cv.notify_all();
    if (hold) {
      cv.wait(lk, [&] { return !hold || ctx.Done(); });
    }
    return confirm;
  }
  std::string CanonicalPath(const std::string& path) override { return path; }
  bool ClaimAskable(const std::string& file) override { return !unaskable.contains(file); }
  base::Result<OwnerDecision> DecideOwner(const std::string&) override {
    if (owner_error) return base::Fail("io");
    return OwnerDecision{owner, "downloaded"};
  }
  Downloads DownloadedPages(const std::string& folder) override {
    std::lock_guard lk(mu);
    scans++;
    if (during_scan) during_scan();
    return downloads[folder];
  }
  std::optional<pageapps::Owner> InstalledAppOwner(const std::string& path) override {
    auto it = apps.find(path);
    if (it == apps.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::vector<std::string>> PageUnpinned(const base::Context&, const std::string&,
                                                       const std::string& url, bool) override {
    last_url = url;
    return unpinned;
  }
  bool SharedOn(const std::string&) override { return shared; }

  void Release() {
    std::lock_guard lk(mu);
    hold = false;
    cv.notify_all();
  }
  void WaitAsked(size_t n) {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 30s, [&] { return asked.size() >= n; }));
  }

  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
  bool confirm = true;
  std::vector<std::string> questions, asked;
  std::set<std::string> unaskable;
  pageapps::Owner owner = "yours";
  bool owner_error = false;
  std::map<std::string, Downloads> downloads;
  int scans = 0;
  std::function<void()> during_scan;
  std::map<std::string, pageapps::Owner> apps;
  std::optional<std::vector<std::string>> unpinned = std::vector<std::string>{};
  std::string last_url;
  bool shared = false;
};

class GateTest : public ::testing::Test {
 protected:
  GateTest() : gate_(host_, &clock_, 60s, 10s) {}
  Decision Run(Need need, const base::Context& ctx = base::Background()) {
    return gate_.Check(ctx, pagecall::Ref{.path = "/d/page.html", .root = "/d", .document_url = "http://x/page.html"},
                       need);
  }
  static Need Claims() { return Need{.folder_rule = true, .ask_folder_claim = true}; }

  ScriptedHost host_;
  base::FakeClock clock_;
  Gate gate_;
};

TEST_F(GateTest, RefusalsInOrder) {
  host_.apps["/d/page.html"] = "yours";
  host_.shared = true;
  Need all{.refuse_apps = true, .refuse_shared = true, .need_trusted = true};
  Decision d = Run(all);
  EXPECT_EQ(d.answer, (Answer{"invalid", "This HTML file is an installed app, so it runs only through its own app rules."}));
  EXPECT_EQ(d.result.path, "/d/page.html");
  host_.apps.clear();
  d = Run(all);
  EXPECT_EQ(d.answer.code, "shared_folder");
  EXPECT_TRUE(d.answer.text.ends_with("Turn that off in Settings \u203a Folders to continue.")) << d.answer.text;
  all.shared_folder_text = "Not in shared folders.";
  EXPECT_EQ(Run(all).answer.text, "Not in shared folders.");
  host_.shared = false;
  host_.owner = "elsewhere";
  d = Run(all);
  EXPECT_EQ(d.answer, (Answer{"caller_untrusted", ""}));
  EXPECT_EQ(d.result.owner, "elsewhere");
  EXPECT_EQ(d.result.mark, "downloaded");
  host_.owner_error = true;
  EXPECT_EQ(Run(all).answer, (Answer{"io_error", ""}));
  host_.owner_error = false;
  host_.owner = "yours";
  EXPECT_EQ(Run(all).answer, Answer{});

  Need pinned{.pinned = true};
  host_.unpinned = std::vector<std::string>{"https://cdn.test/a.js", "https://cdn.test/b.js"};
  d = Run(pinned);
  EXPECT_EQ(d.answer.code, "unpinned_script");
  EXPECT_EQ(d.answer.text,
            "This page loads https://cdn.test/a.js from another site in a way Fernwick cannot keep a copy of. Load it "
            "with a plain script tag from an https address, or save it beside the page.");
  EXPECT_EQ(host_.last_url, "http://x/page.html");
  host_.unpinned.reset();
  EXPECT_EQ(Run(pinned).answer, (Answer{"io_error", ""}));
}

TEST_F(GateTest, FolderRuleWithQuestions) {
  // The page itself is the only download: allowed, nobody asked.
  host_.downloads["/d"] = {{"/d/page.html"}, true};
  EXPECT_EQ(Run(Claims()).answer, Answer{});

  // Four others: refused at once with their number.
  host_.downloads["/d"] = {{"/d/page.html", "/d/a.html", "/d/b.html", "/d/c.html", "/d/e.html"}, true};
  gate_.InvalidateFolders();
  EXPECT_EQ(Run(Claims()).answer,
            (Answer{"folder_downloads",
                    "Access is off in this folder while it holds 4 downloaded HTML files. Move them out, or keep the "
                    "page in another folder."}));
  EXPECT_TRUE(host_.asked.empty());

  // Three others: asked one after another; all confirmed.
  host_.downloads["/d"] = {{"/d/a.html", "/d/b.html", "/d/c.html"}, true};
  gate_.InvalidateFolders();
  EXPECT_EQ(Run(Claims()).answer, Answer{});
  EXPECT_EQ(host_.asked, (std::vector<std::string>{"/d/a.html", "/d/b.html", "/d/c.html"}));
  EXPECT_EQ(host_.questions[0],
            "A page in this folder wants to use a local capability. Access stays off here while the downloaded HTML "
            "file a.html is in the folder. Confirm it is yours if you made it.");

  // A refusal starts a quiet period; ClearQuiet ends it.
  host_.asked.clear();
  host_.confirm = false;
  const Answer refused{"folder_downloads",
                       "Access is off in this folder while it holds a downloaded HTML file you did not confirm as yours."};
  EXPECT_EQ(Run(Claims()).answer, refused);
  EXPECT_EQ(host_.asked.size(), 1u);
  clock_.Advance(59s);
  EXPECT_EQ(Run(Claims()).answer, refused);
  EXPECT_EQ(host_.asked.size(), 1u);  // quiet: not asked again
  gate_.ClearQuiet();
  EXPECT_EQ(Run(Claims()).answer, refused);
  EXPECT_EQ(host_.asked.size(), 2u);
  clock_.Advance(61s);
  EXPECT_EQ(Run(Claims()).answer, refused);
  EXPECT_EQ(host_.asked.size(), 3u);

  // Files that cannot be asked about, and apps from elsewhere.
  host_.unaskable.insert("/d/b.html");
  gate_.ClearQuiet();
  EXPECT_EQ(Run(Claims()).answer.text,
            "Access is off in this folder while it holds b.html, a downloaded file Fernwick cannot ask you about. "
            "Move it out of the folder to continue here.");
  host_.apps["/d/a.html"] = "elsewhere";
  EXPECT_EQ(Run(Claims()).answer.text,
            "Access is off in this folder while it holds a.html, an app you installed from elsewhere. Move it out of "
            "the folder to continue here.");
  Need own = Claims();
  own.folder_app_text = "Move %s away.";
  EXPECT_EQ(Run(own).answer.text, "Move a.html away.");
}

TEST_F(GateTest, WithoutQuestionsAndTooBig) {
  Need plain{.folder_rule = true};
  host_.downloads["/d"] = {{"/d/page.html"}, false};
  EXPECT_EQ(Run(plain).answer.text,
            "This folder is too big to check for downloaded HTML files, so its pages can't use this capability. Move "
            "the page to a smaller folder.");
  host_.downloads["/d"] = {{"/d/page.html", "/d/x.html"}, true};
  gate_.InvalidateFolder("/d");
  EXPECT_EQ(Run(plain).answer.code, "folder_downloads");
  EXPECT_TRUE(host_.asked.empty());
  // No root named: the folder rule does not apply.
  EXPECT_EQ(gate_.Check(base::Background(), {.path = "/d/page.html"}, plain).answer, Answer{});
  EXPECT_EQ(gate_.FolderGate(base::Background(), "/d/page.html", "", plain), Answer{});
}

TEST_F(GateTest, ScansAreCachedUntilInvalidated) {
  host_.downloads["/d"] = {{"/d/page.html"}, true};
  EXPECT_EQ(Run(Claims()).answer, Answer{});
  EXPECT_EQ(Run(Claims()).answer, Answer{});
  EXPECT_EQ(host_.scans, 1);
  clock_.Advance(10s);
  EXPECT_EQ(Run(Claims()).answer, Answer{});
  EXPECT_EQ(host_.scans, 2);
  // An invalidation during a scan keeps that scan from being cached.
  gate_.InvalidateFolder("/d");
  host_.during_scan = [&] {
    host_.during_scan = nullptr;
    std::thread([&] { gate_.InvalidateFolder("/d"); }).join();
  };
  EXPECT_EQ(Run(Claims()).answer, Answer{});
  EXPECT_EQ(Run(Claims()).answer, Answer{});
  EXPECT_EQ(host_.scans, 4);
}

TEST_F(GateTest, ACallerGoneWhileWaitingIsDismissed) {
  host_.downloads["/d"] = {{"/d/a.html"}, true};
  host_.hold = true;
  auto first = std::async(std::launch::async, [&] { return Run(Claims()).answer; });
  host_.WaitAsked(1);
  base::Context gone = base::WithCancel(base::Background());
  auto second = std::async(std::launch::async, [&] { return Run(Claims(), gone).answer; });
  gone.Cancel();
  EXPECT_EQ(second.get(), (Answer{"dismissed", ""}));
  host_.Release();
  EXPECT_EQ(first.get(), Answer{});
  EXPECT_EQ(host_.asked.size(), 1u);
}

TEST_F(GateTest, ACallerThatWentAwayStartsNoQuietPeriod) {
  host_.downloads["/d"] = {{"/d/a.html"}, true};
  host_.confirm = false;
  host_.hold = true;
  base::Context gone = base::WithCancel(base::Background());
  auto first = std::async(std::launch::async, [&] { return Run(Claims(), gone).answer; });
  host_.WaitAsked(1);
  gone.Cancel();
  {
    std::lock_guard lk(host_.mu);
    host_.cv.notify_all();
  }
  EXPECT_EQ(first.get().code, "folder_downloads");
  host_.hold = false;
  EXPECT_EQ(Run(Claims()).answer.code, "folder_downloads");
  EXPECT_EQ(host_.asked.size(), 2u);  // asked again: no quiet period
}

}  // namespace
}  // namespace fernwick::pagegate
