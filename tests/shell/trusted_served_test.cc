// Trusted folders are served folders too: those of the settings are served
// at start under a name made from the folder's own (and their documents
// open at that address), a folder trusted from
// the app is served at once with the id of its trusted record, a stopped one
// is served again at the next start, and one that another core serves stays
// unserved here.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/system/platform/folder_identity.h"
#include "lib/base/strings.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kNotes[] = "1111111111111111";

class TrustedServed : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)RecordOpens(f_);
    f_.extra_env["FERNWICK_FOLDER_LOCKS"] = f_.root + "/locks";
    notes_ = Put("notes/a.html", "<p>notes a</p>\n");
    projects_ = Put("projects/p.html", "<p>projects p</p>\n");
    port_ = FreePort();
    f_.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{},"workspaceFolders":[
      {{"id":"{}","path":"{}","identity":"{}"}}]}})",
                               port_, kNotes, notes_, platform::DirIdentity(notes_)));
  }
  void TearDown() override { Stop(); }
  void Start() {
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    // Start-up is over once a page request is answered.
    ASSERT_EQ(Request(port_, "127.0.0.1:" + std::to_string(port_), "/").status, 200);
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    ASSERT_EQ(events_->status, 200);
  }
  // The address of the next "openURL" notice ("" when none came).
  std::string NextOpened() {
    for (;;) {
      std::string e = events_->Next();
      if (e.empty()) return "";
      json::Value v = JSON(e);
      if (v["type"].StringOr("") == "openURL") return std::string(v["detail"].StringOr(""));
    }
  }
  void Stop() {
    if (!app_) return;
    events_.reset();
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
    app_.reset();
  }
  // Writes a file under home; its folder.
  std::string Put(const std::string& rel, const std::string& body) {
    fs::path p = fs::path(f_.home) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
    return p.parent_path().string();
  }
  RawAnswer Act(const std::string& type, const std::string& args) {
    return app_->Act(fmt::format("{{\"id\":\"t{}\",\"type\":\"{}\",\"args\":{}}}", n_++, type, args));
  }
  RawAnswer Served(const std::string& name, const std::string& target) {
    return Request(port_, fmt::format("{}.fernwick.localhost:{}", name, port_), target);
  }
  std::string ServingLine(const std::string& folder, const std::string& name) const {
    return fmt::format("Serving trusted folder {} at http://{}.fernwick.localhost:{}", folder, name, port_);
  }
  // Whether the core's log shows text once (its standard error is read
  // as it comes, so the line is waited for).
  bool LoggedOnce(const std::string& text) {
    return Eventually([&] { return Count(text) >= 1; }) && Count(text) == 1;
  }
  // How many lines of this core's log hold text.
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : base::Split(app_->Stderr(), "\n")) n += base::Contains(line, text) ? 1 : 0;
    return n;
  }
  // The settings' records under key: "id name path serving" for served
  // ones, "id path" for trusted ones.
  std::vector<std::string> Records(const char* key) {
    std::vector<std::string> out;
    json::Value list = JSON(f_.ReadConfig())[key];
    if (!list.IsArray()) return out;
    for (const json::Value& e : list.array()) {
      std::string row = std::string(e["id"].StringOr("")) + " ";
      if (e.Find("name")) row += std::string(e["name"].StringOr("")) + " ";
      row += e["path"].StringOr("");
      if (e.Find("serving")) row += e["serving"].BoolOr(false) ? " serving" : " stopped";
      out.push_back(row);
    }
    return out;
  }
  std::string IdOf(const std::string& path) {
    json::Value list = JSON(f_.ReadConfig())["workspaceFolders"];
    for (const json::Value& e : list.array()) {
      if (e["path"].StringOr("") == path) return std::string(e["id"].StringOr(""));
    }
    return "";
  }

  HostFolders f_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  std::string notes_, projects_;
  int port_ = 0, n_ = 0;
};

TEST_F(TrustedServed, TrustedFoldersAreServedAtStartAndWhenTrusted) {
  Start();
  EXPECT_TRUE(LoggedOnce(ServingLine(notes_, "notes"))) << app_->Stderr();
  RawAnswer a = Served("notes", "/a.html");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(base::Contains(a.body, "notes a")) << a.body;
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{fmt::format("{} notes {} serving", kNotes, notes_)}));
  // Its documents open at its address, not on a site of their own.
  RawAnswer open = Act("file.open", fmt::format(R"({{"path":"{}/a.html"}})", notes_));
  ASSERT_EQ(open.status, 200) << open.body;
  EXPECT_EQ(NextOpened(), fmt::format("http://notes.fernwick.localhost:{}/a.html", port_));
  EXPECT_TRUE(base::Contains(Slurp(f_.config_dir + "/recents.json"), "\"how\": \"served\"")) << Slurp(f_.config_dir + "/recents.json");

  // Trusted from the app: served at once, under the trusted record's id.
  RawAnswer trusted = Act("folder.trust", fmt::format(R"({{"path":"{}"}})", projects_));
  ASSERT_EQ(trusted.status, 200) << trusted.body;
  EXPECT_TRUE(LoggedOnce(ServingLine(projects_, "projects"))) << app_->Stderr();
  EXPECT_EQ(Served("projects", "/p.html").status, 200);
  const std::string id = IdOf(projects_);
  ASSERT_EQ(id.size(), 16u) << f_.ReadConfig();
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{fmt::format("{} notes {} serving", kNotes, notes_),
                                                                fmt::format("{} projects {} serving", id, projects_)}));

  // Stopped, it stays trusted; the next start serves it again.
  RawAnswer stopped = Act("folder.stopServing", fmt::format(R"({{"id":"{}"}})", id));
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(Served("projects", "/p.html").status, 404);
  EXPECT_EQ(Records("workspaceFolders").size(), 2u);
  Stop();
  Start();
  EXPECT_TRUE(LoggedOnce(ServingLine(projects_, "projects"))) << app_->Stderr();
  EXPECT_TRUE(LoggedOnce(fmt::format("Serving folder {} at http://notes.fernwick.localhost:{}", notes_, port_)));
  EXPECT_EQ(Count(ServingLine(notes_, "notes")), 0) << app_->Stderr();  // mounted as a served folder
  EXPECT_EQ(Served("projects", "/p.html").status, 200);
  EXPECT_EQ(Served("notes", "/a.html").status, 200);
  EXPECT_EQ(Records("servedFolders"), (std::vector<std::string>{fmt::format("{} notes {} serving", kNotes, notes_),
                                                                fmt::format("{} projects {} serving", id, projects_)}));
}

// A second core with the same home and folder locks trusts the folder the
// first one serves: it leaves it to the first.
TEST_F(TrustedServed, AFolderAnotherCoreServesStaysUnservedHere) {
  Start();
  ASSERT_EQ(Served("notes", "/a.html").status, 200);

  HostFolders g;
  for (const char* key : {"HOME", "XDG_DATA_HOME", "FERNWICK_FOLDER_LOCKS"}) g.extra_env[key] = f_.Env()[key];
  const int port2 = FreePort();
  g.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"path":"{}"}}]}})", port2,
                            notes_));
  auto second = HostProcess::Start(g, {"--no-tray"});
  ASSERT_TRUE(second->WaitForLine("Running without tray"));
  EXPECT_TRUE(second->WaitForLine(fmt::format("Trusted folder {} stays unserved: served-elsewhere", notes_)));
  EXPECT_EQ(Request(port2, fmt::format("notes.fernwick.localhost:{}", port2), "/a.html").status, 404);
  EXPECT_EQ(second->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
