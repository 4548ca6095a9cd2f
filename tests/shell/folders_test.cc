// Trusted folders through the desktop app's actions: trusting a folder
// inside a trusted one, merging it back, relinking a moved folder, stopping
// trusting an outer folder, and settings that cannot be saved.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/system/platform/folder_identity.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

class ShellFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"Documents", "Downloads", "Desktop"}) fs::create_directories(f_.home + "/" + d);
    // The trusted folders' own sites are what these tests follow.
    f_.KeepTrustedFoldersUnserved();
    opened_ = RecordOpens(f_);
  }
  void TearDown() override {
    if (!app_) return;
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  // Starts the core with the settings fields given (a port is added).
  void Start(const std::string& fields = "") {
    f_.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}{}{}}}", FreePort(), fields.empty() ? "" : ",",
                               fields));
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    // READY comes before the sites start; a page request is answered once
    // start-up is over and its settings are written.
    ASSERT_EQ(Request(app_->port, "127.0.0.1:" + std::to_string(app_->port), "/").status, 200);
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    ASSERT_EQ(JSON(events_->Next())["type"].string(), "snapshot");
  }
  std::string Folder(const std::string& rel) {
    std::string p = f_.home + "/" + rel;
    fs::create_directories(p);
    return p;
  }
  std::string Put(const std::string& rel) {
    std::string p = f_.home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<html><body>x</body></html>";
    return p;
  }
  // One "workspaceFolders" entry with the folder's identity now.
  static std::string Entry(const std::string& id, const std::string& path, bool own = false) {
    return fmt::format("{{\"id\":\"{}\",\"path\":\"{}\",\"identity\":\"{}\"{}}}", id, path,
                       platform::DirIdentity(path), own ? ",\"ownAddress\":true" : "");
  }
  RawAnswer Act(const std::string& type, const std::string& args) {
    return app_->Act(fmt::format("{{\"id\":\"a{}\",\"type\":\"{}\",\"args\":{}}}", n_++, type, args));
  }
  // The refusal of a 409 answer.
  json::Value Refused(const RawAnswer& a) {
    EXPECT_EQ(a.status, 409) << a.body;
    return JSON(a.body)["error"];
  }
  json::Value Settings() { return JSON(f_.ReadConfig()); }
  std::string Slug(const std::string& folder) {
    return std::string(Settings()["siteSlugs"][folder].StringOr("<none in " + f_.ReadConfig() + ">"));
  }
  // The trusted folders' entries.
  std::vector<json::Value> Trusted() {
    json::Value v = Settings()["workspaceFolders"];
    if (!v.IsArray()) return {};
    return v.array();
  }
  std::vector<std::string> TrustedPaths() {
    std::vector<std::string> out;
    for (const auto& e : Trusted()) out.push_back(std::string(e["path"].StringOr("")));
    return out;
  }
  // Waits until the core's log has a line containing text.
  bool LogHas(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (base::Contains(app_->Stderr(), text)) return true;
      usleep(50000);
    }
    return false;
  }
  // Opens a document as the person and gives the address the app is sent.
  std::string Open(const std::string& path) {
    RawAnswer a = Act("file.open", "{\"path\":\"" + path + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    for (;;) {
      std::string e = events_->Next();
      if (e.empty()) return "";
      auto v = JSON(e);
      if (v["type"].string() == "openURL") return v["detail"].string();
    }
  }
  std::string Host(const std::string& url) {
    std::string rest = url.substr(7);
    return rest.substr(0, rest.find('/'));
  }
  std::string SiteHost(const std::string& folder) {
    return Slug(folder) + ".localhost:" + std::to_string(app_->port);
  }

  HostFolders f_;
  std::string opened_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  int n_ = 0;
};

TEST_F(ShellFolders, TrustingInsideATrustedFolderNeedsConsentAndMovesItsDocuments) {
  const std::string proj = Folder("proj"), inner = Folder("proj/inner");
  const std::string page = Put("proj/inner/page.html"), top = Put("proj/top.html");
  Start();
  ASSERT_EQ(Act("folder.trust", "{\"path\":\"" + proj + "\"}").status, 200);
  ASSERT_EQ(TrustedPaths(), std::vector<std::string>{proj});
  const std::string outer_host = SiteHost(proj);
  EXPECT_EQ(Host(Open(page)), outer_host);
  EXPECT_EQ(Host(Open(top)), outer_host);

  RawAnswer check =
      app_->Call("POST", "/shell/v1/check", "{\"id\":\"c\",\"type\":\"folder.trust\",\"args\":{\"path\":\"" + inner + "\"}}");
  ASSERT_EQ(check.status, 200) << check.body;
  auto warning = JSON(check.body)["preview"]["warnings"][0];
  EXPECT_EQ(warning["code"].StringOr("<absent>"), "inside-trusted") << check.body;
  EXPECT_EQ(warning["names"][0].StringOr("<absent>"), "proj") << check.body;
  auto refused = Refused(Act("folder.trust", "{\"path\":\"" + inner + "\"}"));
  EXPECT_EQ(refused["code"].StringOr("<absent>"), "needs-confirmation");
  EXPECT_EQ(TrustedPaths(), std::vector<std::string>{proj});

  RawAnswer ok = Act("folder.trust", "{\"path\":\"" + inner + "\",\"acknowledged\":[\"inside-trusted\"]}");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(LogHas("Trusted folder " + inner + " inside " + proj + " at its own address (1 documents routed again)"))
      << app_->Stderr();
  auto list = Trusted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["path"].StringOr("<absent>"), inner);
  EXPECT_TRUE(list[1]["ownAddress"].BoolOr(false));
  const std::string inner_host = SiteHost(inner);
  EXPECT_NE(inner_host, outer_host);
  // The page opened before lives on the new site now; the other stays.
  EXPECT_EQ(Host(Open(page)), inner_host);
  EXPECT_EQ(Host(Open(top)), outer_host);
  RawAnswer served = Request(app_->port, inner_host, "/proj/inner/page.html", "GET", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(served.status, 200) << served.body;
}

TEST_F(ShellFolders, MergingAReplacedFolderIsRefused) {
  const std::string proj = Folder("proj"), inner = Folder("proj/inner");
  const std::string outer_id = "1111111111111111", inner_id = "2222222222222222";
  Start("\"workspaceFolders\":[" + Entry(outer_id, proj) + "," + Entry(inner_id, inner, true) + "]");

  EXPECT_EQ(Refused(Act("folder.merge", "{\"id\":\"3333333333333333\"}"))["code"].StringOr("<absent>"), "no-such-folder");
  EXPECT_EQ(Refused(Act("folder.merge", "{}"))["field"].StringOr("<absent>"), "id");

  fs::rename(inner, proj + "/inner-moved");
  fs::create_directories(inner);
  auto refused = Refused(Act("folder.merge", "{\"id\":\"" + inner_id + "\"}"));
  EXPECT_EQ(refused["code"].StringOr("<absent>"), "identity-changed");
  EXPECT_EQ(refused["text"].StringOr("<absent>"), "A different folder now sits where this one was.");
  EXPECT_EQ(refused["subjectID"].StringOr("<absent>"), inner_id);

  // The folder back in its place merges; it stays trusted.
  fs::remove(inner);
  fs::rename(proj + "/inner-moved", inner);
  RawAnswer ok = Act("folder.merge", "{\"id\":\"" + inner_id + "\"}");
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto list = Trusted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["id"].StringOr("<absent>"), inner_id);
  EXPECT_FALSE(list[1]["ownAddress"].BoolOr(false));
  EXPECT_TRUE(LogHas("Merged trusted folder " + inner + " into " + proj)) << app_->Stderr();
  EXPECT_EQ(Host(Open(Put("proj/inner/page.html"))), SiteHost(proj));
  // Without its own address there is nothing to merge.
  EXPECT_EQ(Refused(Act("folder.merge", "{\"id\":\"" + inner_id + "\"}"))["code"].StringOr("<absent>"), "not-allowed-now");
}

TEST_F(ShellFolders, RelinkingChecksWhereTheFolderGoes) {
  const std::string a = Folder("a"), b = Folder("b"), c = Folder("c");
  const std::string id = "1111111111111111";
  Start("\"workspaceFolders\":[" + Entry(id, a) + "," + Entry("2222222222222222", b) + "]");
  auto relink = [&](const std::string& to, const std::string& ack) {
    return Act("folder.relink", "{\"id\":\"" + id + "\",\"path\":\"" + to + "\",\"acknowledged\":[" + ack + "]}");
  };
  // Moved: the same folder elsewhere needs no consent.
  fs::rename(a, f_.home + "/moved");
  ASSERT_EQ(relink(f_.home + "/moved", "").status, 200);
  EXPECT_EQ(TrustedPaths(), (std::vector<std::string>{f_.home + "/moved", b}));
  EXPECT_EQ(Trusted().at(0)["id"].StringOr(""), id);
  EXPECT_TRUE(LogHas("Folder relinked: id=" + id + " from=" + a + " to=" + f_.home + "/moved")) << app_->Stderr();

  auto onto_other = Refused(relink(b, ""));
  EXPECT_EQ(onto_other["code"].StringOr("<absent>"), "not-allowed-now");
  EXPECT_EQ(onto_other["subjectID"].StringOr("<absent>"), id);
  EXPECT_EQ(Refused(relink(c, ""))["code"].StringOr("<absent>"), "needs-confirmation");
  EXPECT_EQ(Refused(relink(f_.home + "/none", ""))["code"].StringOr("<absent>"), "cannot-trust");
  std::ofstream(f_.home + "/file.txt") << "x";
  EXPECT_EQ(Refused(relink(f_.home + "/file.txt", ""))["code"].StringOr("<absent>"), "not-a-folder");

  RawAnswer check = app_->Call("POST", "/shell/v1/check",
                               "{\"id\":\"c1\",\"type\":\"folder.relink\",\"args\":{\"id\":\"" + id + "\",\"path\":\"" +
                                   c + "\"}}");
  ASSERT_EQ(check.status, 200) << check.body;
  auto preview = JSON(check.body)["preview"];
  EXPECT_EQ(preview["path"].StringOr("<absent>"), c);
  EXPECT_EQ(preview["name"].StringOr("<absent>"), "c");
  ASSERT_EQ(preview["warnings"].array().size(), 1u);
  EXPECT_EQ(preview["warnings"][0]["code"].StringOr("<absent>"), "different-folder");

  ASSERT_EQ(relink(c, "\"different-folder\"").status, 200);
  EXPECT_EQ(TrustedPaths(), (std::vector<std::string>{c, b}));
  EXPECT_EQ(Trusted().at(0)["identity"].StringOr(""), platform::DirIdentity(c));
  EXPECT_EQ(Host(Open(Put("c/x.html"))), SiteHost(c));
}

TEST_F(ShellFolders, StoppingTrustingAnOuterFolderFreesTheInnerOnes) {
  const std::string proj = Folder("proj"), inner = Folder("proj/inner");
  const std::string page = Put("proj/inner/page.html");
  const int former = FreePort();
  Start(fmt::format("\"workspaceFolders\":[{},{}],\"sitePorts\":{{\"{}\":{}}}", Entry("1111111111111111", proj),
                    Entry("2222222222222222", inner), proj, former));
  ASSERT_TRUE(LogHas(fmt::format("Holding legacy port {} for {}", former, proj))) << app_->Stderr();
  EXPECT_EQ(Host(Open(page)), SiteHost(proj));

  RawAnswer ok = Act("folder.stopTrusting", "{\"id\":\"1111111111111111\"}");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(TrustedPaths(), std::vector<std::string>{inner});
  EXPECT_TRUE(LogHas("Trusted folder " + inner + " at http://")) << app_->Stderr();
  EXPECT_TRUE(LogHas("Trusted folder removed: " + proj + " (1 registrations dropped, 1 re-homed)")) << app_->Stderr();
  EXPECT_FALSE(Settings()["siteSlugs"].Find(proj)) << "its label is retired";
  EXPECT_EQ(Host(Open(page)), SiteHost(inner));

  RawAnswer parked = Request(former, "127.0.0.1:" + std::to_string(former), "/proj/index.html", "GET",
                             "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-User: ?1\r\n");
  EXPECT_EQ(parked.status, 404);
  EXPECT_TRUE(base::Contains(parked.body, "Nothing is open at this address")) << parked.body;
  EXPECT_FALSE(parked.header.contains("location"));
  EXPECT_EQ(Refused(Act("folder.stopTrusting", "{\"id\":\"1111111111111111\"}"))["code"].StringOr("<absent>"), "no-such-folder");
}

TEST_F(ShellFolders, SettingsThatCannotBeSavedChangeNothing) {
  const std::string a = Folder("a"), inner = Folder("a/inner"), b = Folder("b"), c = Folder("c");
  const std::string team_file = f_.config_dir + "/team-folders.json";
  fs::create_directories(f_.config_dir);
  std::ofstream(team_file) << fmt::format(
      "{{\n  \"folders\": [\n    {{\n      \"folderID\": \"3333333333333333\",\n      \"path\": \"{}\",\n      "
      "\"identity\": \"{}\",\n      \"kind\": \"team\",\n      \"key\": \"k1\",\n      \"since\": "
      "\"2026-01-01T00:00:00Z\"\n    }}\n  ]\n}}",
      b, platform::DirIdentity(b));
  Start("\"teamRecord\":true,\"workspaceFolders\":[" + Entry("1111111111111111", a) + "," +
        Entry("2222222222222222", inner, true) + "," + Entry("3333333333333333", b) + "]");
  const std::string before = json::Write(Settings()["workspaceFolders"]).value_or("");
  const std::string team_before = Slurp(team_file);

  // config.json cannot be replaced while a folder stands in its place.
  const std::string file = f_.config_dir + "/config.json";
  fs::rename(file, file + ".kept");
  fs::create_directories(file + "/blocked");
  struct Case {
    std::string type, args;
  } cases[] = {
      {"folder.stopTrusting", "{\"id\":\"2222222222222222\"}"},
      {"folder.stopTrusting", "{\"id\":\"1111111111111111\"}"},
      {"folder.relink", "{\"id\":\"3333333333333333\",\"path\":\"" + c + "\",\"acknowledged\":[\"different-folder\"]}"},
      {"folder.merge", "{\"id\":\"2222222222222222\"}"},
      {"folder.trust", "{\"path\":\"" + c + "\"}"},
      {"folder.trust", "{\"path\":\"" + Folder("b/deep") + "\",\"acknowledged\":[\"inside-trusted\"]}"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Refused(Act(k.type, k.args))["code"].StringOr("<absent>"), "failed") << k.type << " " << k.args;
    EXPECT_EQ(Slurp(team_file), team_before) << k.type;
  }
  fs::remove_all(file);
  fs::rename(file + ".kept", file);
  // A save that changes nothing shows the list as the core holds it.
  ASSERT_EQ(Act("folder.trust", "{\"path\":\"" + a + "\"}").status, 200);
  EXPECT_EQ(json::Write(Settings()["workspaceFolders"]).value_or(""), before);
  EXPECT_EQ(Slurp(team_file), team_before);
}

}  // namespace
}  // namespace fernwick::testing
