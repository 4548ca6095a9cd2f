// Stopping trusting a folder that is also served: pages with unsaved edits,
// or the live-room service keeping the folder's edits, hold it unless the
// person forces it; a service that does not answer is waited for and the
// folder goes anyway.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kNotes[] = "a1a1a1a1a1a1a1a1";
constexpr char kOther[] = "b2b2b2b2b2b2b2b2";

class StopTrusting : public ShellEffects {
 protected:
  void SetUp() override {
    ShellEffects::SetUp();
    if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    f_.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
    f_.extra_env["FERNWICK_FOLDER_LOCKS"] = f_.root + "/locks";
    service_ = f_.config_dir + "/service";
    notes_ = Folder("notes");
    other_ = Folder("other");
    plan_ = Put("notes/plan.html", "<!doctype html><html><body><p>plan</p></body></html>\n");
    Put("other/b.html", "<p>b</p>\n");
    // Both are trusted; other is served from the start, notes only when
    // asked.
    f_.KeepTrustedFoldersUnserved();
    Start(fmt::format(R"("workspaceFolders":[{},{}],"servedFolders":[
      {{"id":"{}","name":"other","path":"{}","serving":true}}])",
                      Entry(kNotes, notes_), Entry(kOther, other_), kOther, other_));
    ASSERT_TRUE(LogHas("service: service fake: attached"));
  }
  // The ids of the trusted and of the served folders in the settings.
  std::vector<std::string> Records(const char* key) {
    std::vector<std::string> ids;
    json::Value list = Settings()[key];
    if (list.IsArray()) {
      for (const json::Value& e : list.array()) ids.emplace_back(e["id"].StringOr(""));
    }
    return ids;
  }
  // Reports plan.html's tab as holding unsaved edits or not.
  void Report(int seq, bool unsaved) {
    RawAnswer r = PagePost(site_, "/_/unsaved/" + token_, "application/json",
                           fmt::format(R"({{"tab":"t1","seq":{},"unsaved":{}}})", seq, unsaved));
    ASSERT_EQ(r.status, 204) << r.body;
  }
  // What the live-room service was asked to remove, in order.
  std::vector<std::string> Removed() {
    std::vector<std::string> ids;
    std::ifstream in(service_ + "/requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto r = json::Read(line);
      if (!r) continue;
      const json::Value& body = (*r)["body"];
      if (body.Find("remove")) ids.emplace_back(body["remove"][0].StringOr(""));
    }
    return ids;
  }
  // How many lines of the core's log hold text.
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : base::Split(app_->Stderr(), "\n")) n += base::Contains(line, text) ? 1 : 0;
    return n;
  }
  int Served(const std::string& name, const std::string& target) {
    return Request(app_->port, fmt::format("{}.fernwick.localhost:{}", name, app_->port), target).status;
  }

  std::string service_, notes_, other_, plan_, site_, token_;
};

TEST_F(StopTrusting, UnsavedEditsHoldTheFolderUnlessForced) {
  // A page open on the trusted folder's own site reports unsaved edits;
  // then the folder is served as well.
  std::string url = Open(plan_);
  ASSERT_TRUE(url.starts_with("http://" + SiteHost(notes_) + "/")) << url;
  site_ = SiteHost(notes_);
  RawAnswer page = Page(site_, url.substr(7 + site_.size()));
  ASSERT_EQ(page.status, 200) << url << page.body;
  token_ = TokenOf(page.body);
  ASSERT_FALSE(token_.empty()) << page.body;
  Report(1, true);
  RunOutput served = RunFernwick(f_, {"serve", notes_, "--name", "notes"});
  ASSERT_EQ(served.code, 0) << served.out << served.err;
  ASSERT_EQ(Served("notes", "/plan.html"), 200);
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{kOther, kNotes}));

  json::Value held = Refused(Act("folder.stopTrusting", fmt::format(R"({{"id":"{}"}})", kNotes)));
  EXPECT_EQ(held["code"].string(), "unsaved-edits");
  EXPECT_EQ(held["subjectID"].string(), kNotes);
  ASSERT_EQ(held["documents"].array().size(), 1u) << json::WriteScript(held);
  EXPECT_EQ(held["documents"][0].string(), "notes/plan.html");
  EXPECT_TRUE(Removed().empty());  // the service was not asked yet
  EXPECT_EQ(Records("workspaceFolders"), (std::vector<std::string>{kNotes, kOther}));
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{kOther, kNotes}));
  EXPECT_EQ(Served("notes", "/plan.html"), 200);

  // Forced: the folder goes, and its report too. The service still keeps
  // the folder's edits, so it is started afresh.
  std::ofstream(service_ + "/script.json") << fmt::format(
      R"({{"routes":{{"/v1/roots":[{{"when":"remove","once":true,
      "body":{{"kept":[{{"id":"{}","unsaved":[{{"root":"{}","name":"plan.html"}}]}}]}}}}]}}}})",
      kNotes, kNotes);
  RawAnswer forced = Act("folder.stopTrusting", fmt::format(R"({{"id":"{}","force":true}})", kNotes));
  EXPECT_EQ(forced.status, 200) << forced.body;
  EXPECT_EQ(Removed(), (std::vector<std::string>{kNotes}));
  EXPECT_EQ(Records("workspaceFolders"), (std::vector<std::string>{kOther}));
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{kOther}));
  EXPECT_EQ(Served("notes", "/plan.html"), 404);
  EXPECT_TRUE(LogHas("Trusted folder removed: " + notes_));
  EXPECT_TRUE(LogHas("The live-room service exited (code 0)"));
  ASSERT_TRUE(LogHas("service: service fake: attached"));
  for (int i = 0; i < 400 && Count("service: service fake: attached") < 2; ++i) usleep(50000);
  EXPECT_EQ(Count("service: service fake: attached"), 2);

  // Quitting finds no page with unsaved edits left.
  RawAnswer quit = Act("host.quit", "{}");
  EXPECT_EQ(quit.status, 200) << quit.body;
  EXPECT_EQ(app_->Wait(), 0);
  app_.reset();
}

TEST_F(StopTrusting, TheServiceKeepingEditsHoldsTheFolderAndASilentOneIsWaitedFor) {
  // The live-room service keeps edits of the folder: nothing changes.
  std::ofstream(service_ + "/script.json") << fmt::format(
      R"({{"routes":{{"/v1/roots":[{{"when":"remove","once":true,
      "body":{{"kept":[{{"id":"{}","unsaved":[{{"root":"{}","name":"b.html"}}]}}]}}}}]}}}})",
      kOther, kOther);
  json::Value kept = Refused(Act("folder.stopTrusting", fmt::format(R"({{"id":"{}"}})", kOther)));
  EXPECT_EQ(kept["code"].string(), "unsaved-edits");
  EXPECT_EQ(kept["subjectID"].string(), kOther);
  ASSERT_EQ(kept["documents"].array().size(), 1u) << json::WriteScript(kept);
  EXPECT_EQ(kept["documents"][0].string(), "b.html");
  EXPECT_EQ(Removed(), (std::vector<std::string>{kOther}));
  EXPECT_EQ(Records("workspaceFolders"), (std::vector<std::string>{kNotes, kOther}));
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{kOther}));
  EXPECT_EQ(Served("other", "/b.html"), 200);

  // A service that does not answer is waited for (15 s), then the folder goes.
  std::ofstream(service_ + "/script.json") << R"({"routes":{"/v1/roots":[{"when":"remove","silent":true}]}})";
  const auto t0 = std::chrono::steady_clock::now();
  RawAnswer stopped = Act("folder.stopTrusting", fmt::format(R"({{"id":"{}"}})", kOther), 40000);
  EXPECT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(14));
  EXPECT_TRUE(LogHas("The live-room service did not answer while stopping other: "));
  EXPECT_EQ(Removed(), (std::vector<std::string>{kOther, kOther}));
  EXPECT_EQ(Records("workspaceFolders"), (std::vector<std::string>{kNotes}));
  EXPECT_TRUE(Records("servedFolders").empty());
  EXPECT_EQ(Served("other", "/b.html"), 404);
}

}  // namespace
}  // namespace fernwick::testing
