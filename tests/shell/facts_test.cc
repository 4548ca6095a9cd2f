// What the desktop app reads of the running system: folders of the settings
// with their state on disk, recent and open documents, pending questions
// and the effects on them, linked agent sessions and the danger switch.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/tiers/store.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

// The row of a snapshot list whose key has the value; null when none.
json::Value FactsRowWith(const json::Value& list, std::string_view key, std::string_view value) {
  if (!list.IsArray()) return json::Value();
  for (const json::Value& row : list.array()) {
    if (row[key].StringOr("") == value) return row;
  }
  return json::Value();
}

class ShellFacts : public ::testing::Test {
 protected:
  void SetUp() override { opened_ = RecordOpens(f_); }
  void TearDown() override {
    if (!app_) return;
    events_.reset();
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  void Start(const std::string& fields = "") {
    f_.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}{}{}}}", FreePort(), fields.empty() ? "" : ",",
                               fields));
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    // READY comes before the sites start; a page request is answered once
    // start-up is over.
    ASSERT_EQ(Request(app_->port, "127.0.0.1:" + std::to_string(app_->port), "/").status, 200);
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    ASSERT_EQ(events_->status, 200);
  }
  std::string Folder(const std::string& rel) {
    std::string p = f_.home + "/" + rel;
    fs::create_directories(p);
    return p;
  }
  std::string Put(const std::string& rel, const std::string& body = "<html><body>x</body></html>") {
    std::string p = f_.home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << body;
    return p;
  }
  static std::string Entry(const std::string& id, const std::string& path, const std::string& identity,
                           bool own = false) {
    return fmt::format("{{\"id\":\"{}\",\"path\":\"{}\",\"identity\":\"{}\"{}}}", id, path, identity,
                       own ? ",\"ownAddress\":true" : "");
  }
  json::Value Snapshot() {
    RawAnswer a = app_->Call("GET", "/shell/v1/snapshot");
    EXPECT_EQ(a.status, 200) << a.body;
    return JSON(a.body);
  }
  RawAnswer Act(const std::string& type, const std::string& args) {
    return app_->Act(fmt::format("{{\"id\":\"a{}\",\"type\":\"{}\",\"args\":{}}}", n_++, type, args));
  }
  json::Value Refused(const RawAnswer& a) {
    EXPECT_EQ(a.status, 409) << a.body;
    return JSON(a.body)["error"];
  }
  bool LogHas(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (base::Contains(app_->Stderr(), text)) return true;
      usleep(50000);
    }
    return false;
  }
  // The address the app is told to open next.
  std::string NextOpen() {
    for (;;) {
      std::string e = events_->Next();
      if (e.empty()) return "";
      json::Value v = JSON(e);
      if (v["type"].string() == "openURL") return v["detail"].string();
    }
  }
  std::string OpenFile(const std::string& path) {
    RawAnswer a = Act("file.open", "{\"path\":\"" + path + "\"}");
    EXPECT_EQ(a.status, 200) << a.body;
    return NextOpen();
  }
  static std::pair<std::string, std::string> Split(const std::string& url) {
    std::string rest = url.substr(7);
    auto slash = rest.find('/');
    return {rest.substr(0, slash), rest.substr(slash)};
  }
  // Loads the page as the browser does; its save token.
  std::string Load(const std::string& url) {
    auto [host, path] = Split(url);
    RawAnswer page = Request(app_->port, host, path, "GET", "Sec-Fetch-Dest: document\r\n");
    EXPECT_EQ(page.status, 200) << page.body;
    auto at = page.body.find(" savetoken=\"");
    if (at == std::string::npos) return "";
    at += 12;
    return page.body.substr(at, page.body.find('"', at) - at);
  }
  RawAnswer Save(const std::string& url, const std::string& token, const std::string& body) {
    auto [host, path] = Split(url);
    std::string req = "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + host +
                      "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    return ParseAnswer(RawExchange(app_->port, req));
  }

  HostFolders f_;
  std::string opened_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  int n_ = 0;
};

TEST_F(ShellFacts, FoldersOfTheSettingsWithTheirStateOnDisk) {
  const std::string sites = Folder("Sites"), a = Folder("Sites/A"), swap = Folder("Swap");
  for (const char* rel : {"Sites/A.HTML", "Sites/b.htm", "Sites/c.fernwick", "Sites/d.html.bak",
                          "Sites/.drafts/e.html", "Sites/A/index.html"}) {
    Put(rel);
  }
  const std::string sites_id = platform::DirIdentity(sites), a_id = platform::DirIdentity(a);
  // Swap is replaced by another folder after its identity was recorded; a
  // file keeps the old inode from being handed out again.
  const std::string swap_id = platform::DirIdentity(swap);
  fs::rename(swap, f_.root + "/swap-was");
  Folder("Swap");
  Start("\"workspaceFolders\":[" + Entry("1111111111111111", sites, sites_id) + "," +
        Entry("2222222222222222", a, a_id, true) + "," +
        Entry("3333333333333333", f_.home + "/Gone", "") + "," + Entry("4444444444444444", swap, swap_id) + "]");

  json::Value snap = Snapshot();
  const json::Value& folders = snap["folders"];
  ASSERT_TRUE(folders.IsArray()) << json::Write(snap).value_or("");
  std::vector<std::string> ids;
  for (const json::Value& f : folders.array()) ids.push_back(std::string(f["id"].StringOr("")));
  EXPECT_EQ(ids, (std::vector<std::string>{"1111111111111111", "2222222222222222", "3333333333333333",
                                           "4444444444444444"}));
  json::Value s = FactsRowWith(folders, "id", "1111111111111111"), in = FactsRowWith(folders, "id", "2222222222222222"),
              gone = FactsRowWith(folders, "id", "3333333333333333"), swapped = FactsRowWith(folders, "id", "4444444444444444");
  // A.HTML, b.htm, c.fernwick and A/index.html; not d.html.bak nor what a
  // dot-folder holds.
  EXPECT_EQ(s["documentCount"].IntOr(-1), 4);
  EXPECT_EQ(s["state"].StringOr(""), "ok");
  EXPECT_TRUE(s["parentID"].IsNull());
  EXPECT_EQ(in["parentID"].StringOr(""), "1111111111111111");
  EXPECT_EQ(in["documentCount"].IntOr(-1), 1);
  EXPECT_EQ(gone["state"].StringOr(""), "missing");
  EXPECT_EQ(gone["documentCount"].IntOr(-1), 0);
  EXPECT_EQ(swapped["state"].StringOr(""), "identity-changed");
  json::Value item = FactsRowWith(snap["waiting"], "subjectID", "3333333333333333");
  EXPECT_EQ(item["title"].StringOr(""), "Gone can't be found") << json::Write(snap["waiting"]).value_or("");
  EXPECT_EQ(item["detail"].StringOr(""), "~/Gone");
  EXPECT_EQ(snap["host"]["os"].StringOr(""), "linux");
}

TEST_F(ShellFacts, DocumentsAreRecordedUnderTheirResolvedPath) {
  f_.KeepTrustedFoldersUnserved();  // recorded from the trusted folder's own site
  const std::string notes = Folder("notes");
  const std::string plan = Put("notes/plan.html");
  fs::create_directory_symlink(notes, f_.home + "/link");
  Start("\"workspaceFolders\":[" + Entry("1111111111111111", notes, platform::DirIdentity(notes)) + "]");
  const std::string id = "d" + base::Sha256Hex(plan).substr(0, 15);
  const std::string recents = f_.config_dir + "/recents.json";

  std::string url = OpenFile(f_.home + "/link/plan.html");
  ASSERT_FALSE(url.empty()) << app_->Stderr();
  json::Value doc = FactsRowWith(Snapshot()["documents"], "id", id);
  ASSERT_TRUE(doc.IsObject()) << Slurp(recents);
  EXPECT_EQ(doc["name"].StringOr(""), "plan.html");
  EXPECT_EQ(doc["folderID"].StringOr(""), "1111111111111111");
  EXPECT_EQ(doc["url"].StringOr(""), url);
  EXPECT_TRUE(doc["openNow"].BoolOr(false));
  EXPECT_FALSE(doc["fileMissing"].BoolOr(true));

  // The first load records the page; a reload within the minute writes nothing.
  const std::string token = Load(url);
  ASSERT_FALSE(token.empty());
  struct stat before;
  ASSERT_EQ(::stat(recents.c_str(), &before), 0);
  const std::string text = Slurp(recents);
  EXPECT_TRUE(base::Contains(text, "\"how\": \"trusted\"")) << text;
  Load(url);
  struct stat after;
  ASSERT_EQ(::stat(recents.c_str(), &after), 0);
  EXPECT_EQ(Slurp(recents), text);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Each save keeps one version more. A save's own version is published
  // just after its answer, so the count is waited for (bounded).
  auto kept = [&] { return FactsRowWith(Snapshot()["documents"], "id", id)["versionsKept"].IntOr(-1); };
  auto wait_for = [&](int64_t n) {
    for (int i = 0; i < 200 && kept() < n; ++i) usleep(50000);
    return kept();
  };
  // The first load kept the page as it was opened.
  ASSERT_EQ(kept(), 1);
  for (int i = 1; i <= 3; ++i) {
    RawAnswer saved = Save(url, token, "<html><body>save " + std::to_string(i) + "</body></html>");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(wait_for(i + 1), i + 1);
  }

  // Forgotten: the open page is not listed and reloads do not bring it back.
  EXPECT_EQ(Act("document.forget", "{\"id\":\"" + id + "\"}").status, 200);
  EXPECT_FALSE(FactsRowWith(Snapshot()["documents"], "id", id).IsObject());
  EXPECT_FALSE(base::Contains(Slurp(recents), plan));
  Load(url);
  EXPECT_FALSE(FactsRowWith(Snapshot()["documents"], "id", id).IsObject());
  EXPECT_EQ(Refused(Act("document.forget", "{\"id\":\"" + id + "\"}"))["code"].StringOr(""), "no-such-document");
  // Opening it by name does.
  RunOutput again = RunFernwick(f_, {plan});
  EXPECT_EQ(again.code, 0) << again.err;
  NextOpen();
  EXPECT_TRUE(FactsRowWith(Snapshot()["documents"], "id", id).IsObject()) << app_->Stderr();
}

TEST_F(ShellFacts, ExportLeavesAZipInDownloadsAndSaysSoWhenTheFolderCannotOpen) {
  const std::string notices = RecordNotices(f_);
  // xdg-open fails: the person is told where the zip went.
  std::ofstream(f_.root + "/bin/xdg-open") << "#!/bin/sh\nexit 3\n";
  const std::string plan = Put("notes/plan.html");
  Start();
  std::string url = OpenFile(plan);
  ASSERT_FALSE(url.empty());
  const std::string id = "d" + base::Sha256Hex(plan).substr(0, 15);
  RawAnswer exported = Act("document.export", "{\"id\":\"" + id + "\"}");
  EXPECT_EQ(exported.status, 200) << exported.body;
  EXPECT_TRUE(fs::is_regular_file(f_.home + "/Downloads/plan.zip"));
  EXPECT_TRUE(LogHas("Error opening the Downloads folder:"));
  for (int i = 0; i < 100 && FileLines(notices).size() < 2; ++i) usleep(50000);
  std::vector<std::string> told = FileLines(notices);
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(told.end() - 2, told.end()),
            (std::vector<std::string>{"Fernwick", "Saved plan.zip in Downloads."}));
  EXPECT_EQ(Refused(Act("document.export", "{\"id\":\"d000000000000000\"}"))["code"].StringOr(""),
            "no-such-document");
}

TEST_F(ShellFacts, TheDangerSwitch) {
  Start("\"dangerApps\":true");
  const std::string file = f_.config_dir + "/config.json";
  const std::string settings = Slurp(file);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Its present value writes nothing.
  EXPECT_EQ(Act("apps.setDanger", "{\"on\":true}").status, 200);
  struct stat same;
  ASSERT_EQ(::stat(file.c_str(), &same), 0);
  EXPECT_EQ(same.st_ino, before.st_ino);
  EXPECT_EQ(Slurp(file), settings);
  EXPECT_TRUE(Snapshot()["preferences"]["dangerApps"].BoolOr(false));

  // A save that fails: "failed", and the switch stays on as the file keeps it.
  fs::rename(file, file + ".kept");
  fs::create_directories(file + "/blocked");
  EXPECT_EQ(Refused(Act("apps.setDanger", "{\"on\":false}"))["code"].StringOr(""), "failed");
  EXPECT_TRUE(Snapshot()["preferences"]["dangerApps"].BoolOr(false));
  EXPECT_TRUE(LogHas("Could not save config after the danger switch"));
  fs::remove_all(file);
  fs::rename(file + ".kept", file);
  EXPECT_EQ(Act("apps.setDanger", "{\"on\":false}").status, 200);
  EXPECT_FALSE(Snapshot()["preferences"]["dangerApps"].BoolOr(true));
  EXPECT_FALSE(base::Contains(Slurp(file), "dangerApps")) << Slurp(file);  // off is left out
}

TEST_F(ShellFacts, LinkedAgentSessionsNewestFirst) {
  const std::string a = Put("notes/a.html"), b = Put("notes/b.html"), c = Put("notes/c.html");
  fs::create_directories(f_.config_dir + "/agent");
  std::ofstream(f_.config_dir + "/agent/bindings.json") << fmt::format(
      R"([
  {{"id":"11111111111111111111111111111111","path":"{}","kind":"claude","session":"11111111-1111-1111-1111-111111111111","name":"first","createdAt":"2026-01-01T10:00:00+01:00"}},
  {{"id":"22222222222222222222222222222222","path":"{}","kind":"agy","session":"22222222-2222-2222-2222-222222222222","name":"second","createdAt":"2026-01-02T10:00:00+01:00"}},
  {{"id":"33333333333333333333333333333333","path":"{}","kind":"claude","session":"33333333-3333-3333-3333-333333333333","name":"third","createdAt":"2026-01-02T10:00:00+01:00"}}
]
)",
      a, b, c);
  Start();
  json::Value linked = Snapshot()["linkedFiles"];
  ASSERT_TRUE(linked.IsArray()) << app_->Stderr();
  std::vector<std::string> got;
  for (const json::Value& l : linked.array()) {
    got.push_back(std::string(l["sessionLabel"].StringOr("")) + "/" + std::string(l["programLabel"].StringOr("")) +
                  "/" + std::string(l["name"].StringOr("")));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"second/Antigravity/b.html", "third/Claude Code/c.html",
                                           "first/Claude Code/a.html"}));
}


TEST_F(ShellFacts, TheAIEditProgramTheRetiredNoticeAndFileTypes) {
  const std::string b = Put("notes/b.html"), a = Put("notes/a.html");
  fs::create_directories(f_.config_dir + "/aitools/folders");
  std::ofstream(f_.config_dir + "/aitools/folders/old.json") << "{}";
  Start(fmt::format(R"("aiEditDocuments":[{{"document":"{}","scope":{{"kind":"unknown"}},"decidedAt":1}},)"
                    R"({{"document":"{}","scope":{{"kind":"unknown"}},"decidedAt":2}}])",
                    b, a));
  json::Value snap = Snapshot();
  json::Value program = FactsRowWith(snap["programs"], "id", "ai-edit");
  ASSERT_TRUE(program.IsObject()) << f_.ReadConfig() << json::Write(snap["programs"]).value_or("");
  std::vector<std::string> docs;
  for (const json::Value& d : program["allowedDocuments"].array()) docs.push_back(std::string(d.StringOr("")));
  EXPECT_EQ(docs, (std::vector<std::string>{a, b}));  // sorted
  EXPECT_TRUE(program["builtin"].BoolOr(false));
  EXPECT_TRUE(snap["programsRetiredNotice"].BoolOr(false));  // an AI tools folder record is left
  EXPECT_EQ(snap["host"]["os"].StringOr(""), "linux");
  for (const char* type : {"fileTypes.makeDefault", "fileTypes.stopOpening"}) {
    EXPECT_EQ(Refused(Act(type, "{}"))["code"].StringOr(""), "not-on-this-system") << type;
  }
}

// A page the person allowed reads files outside its folder: the question
// waits in the snapshot until the app answers it or its folder stops being
// trusted.
class ShellQuestions : public ShellFacts {
 protected:
  void SetUp() override {
    ShellFacts::SetUp();
    plan_ = Put("notes/plan.html");
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Allow(plan_, tier::BoundCode(*codeset::Of("<html><body>x</body></html>"))));
  }
  void TearDown() override {
    ShellFacts::TearDown();
    for (std::thread& t : readers_) t.join();
  }
  // Starts a read of rel on the page's site; its status lands in *status.
  void Read(const std::string& url, const std::string& rel, std::atomic<int>* status) {
    auto [host, path] = Split(url);
    const int port = app_->port;
    readers_.emplace_back([port, host, rel, status] {
      *status = Request(port, host, "/" + rel, "GET", "Sec-Fetch-Dest: image\r\n").status;
    });
  }
  // The folder-read question about path once it is listed (null when none
  // came within 20 seconds).
  json::Value Question(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
      json::Value snap = Snapshot();
      for (const json::Value& r : snap["requests"].IsArray() ? snap["requests"].array() : std::vector<json::Value>{}) {
        if (r["kind"].StringOr("") == "folderRead" && r["path"].StringOr("") == path) return r;
      }
      usleep(50000);
    }
    return json::Value();
  }
  bool Listed(const std::string& id) {
    json::Value snap = Snapshot();
    return FactsRowWith(snap["requests"], "id", id).IsObject();
  }
  bool Ends(const std::atomic<int>& status) {
    for (int i = 0; i < 400 && status == 0; ++i) usleep(50000);
    return status != 0;
  }
  RawAnswer Answer(const json::Value& q, int64_t revision, const std::string& answer, const std::string& more = "") {
    return Act("request.answer", fmt::format(R"({{"id":"{}","revision":{},"answer":"{}"{}}})",
                                             q["id"].StringOr(""), revision, answer, more));
  }

  std::string plan_;
  std::vector<std::thread> readers_;
};

TEST_F(ShellQuestions, AnsweredWithTheErrorsOfTheRegistry) {
  Put("data/pic.png", "png");
  Start();
  std::string url = OpenFile(plan_);
  ASSERT_FALSE(url.empty());
  std::atomic<int> status{0};
  Read(url, "data/pic.png", &status);
  json::Value q = Question(f_.home + "/data");
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  std::vector<std::string> answers;
  for (const json::Value& a : q["answers"].array()) answers.push_back(std::string(a.StringOr("")));
  EXPECT_EQ(answers, (std::vector<std::string>{"deny", "allow-once", "trust-folder"}));
  const int64_t rev = q["revision"].IntOr(0);
  const std::string id(q["id"].StringOr(""));

  json::Value stale = Refused(Answer(q, rev + 1, "deny"));
  EXPECT_EQ(stale["code"].StringOr(""), "request-changed");
  EXPECT_EQ(stale["subjectID"].StringOr(""), id);
  json::Value words = Refused(Answer(q, rev, "deny", R"(,"text":"R HRINYKUJCK")"));
  EXPECT_EQ(words["code"].StringOr(""), "bad-arguments");
  EXPECT_EQ(words["field"].StringOr(""), "text");
  EXPECT_EQ(words["subjectID"].StringOr(""), id);
  EXPECT_TRUE(Listed(id));
  EXPECT_EQ(status, 0);  // the read still waits

  EXPECT_EQ(Answer(q, rev, "allow-once").status, 200);
  ASSERT_TRUE(Ends(status));
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(Listed(id));
  EXPECT_EQ(Refused(Answer(q, rev, "deny"))["code"].StringOr(""), "no-such-request");
}

TEST_F(ShellQuestions, CloseWhenTheirFolderStopsBeingTrusted) {
  const std::string data = Folder("data"), inner = Folder("data/inner"), other = Folder("other");
  Put("data/inner/pic.png", "png");
  Put("other/pic.png", "png");
  Start("\"workspaceFolders\":[" + Entry("1111111111111111", data, platform::DirIdentity(data)) + "," +
        Entry("2222222222222222", inner, platform::DirIdentity(inner), true) + "]");
  std::string url = OpenFile(plan_);
  ASSERT_FALSE(url.empty());
  // A second page on a site of its own asks about a folder elsewhere (a
  // site asks one question at a time).
  const std::string two = Put("misc/two.html");
  {
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Allow(two, tier::BoundCode(*codeset::Of("<html><body>x</body></html>"))));
  }
  std::string url_two = OpenFile(two);
  ASSERT_FALSE(url_two.empty());
  ASSERT_NE(Split(url).first, Split(url_two).first);
  std::atomic<int> inner_read{0}, other_read{0};
  Read(url, "data/inner/pic.png", &inner_read);
  json::Value q = Question(inner);
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  Read(url_two, "other/pic.png", &other_read);
  json::Value elsewhere = Question(other);
  ASSERT_TRUE(elsewhere.IsObject()) << app_->Stderr();
  const std::string id(q["id"].StringOr(""));

  // The outer trusted folder still covers the file: the question stays.
  EXPECT_EQ(Act("folder.stopTrusting", R"({"id":"2222222222222222"})").status, 200);
  EXPECT_TRUE(Listed(id));
  // Now nothing covers it: it closes and the read is refused; the question
  // about a file elsewhere stays.
  EXPECT_EQ(Act("folder.stopTrusting", R"({"id":"1111111111111111"})").status, 200);
  ASSERT_TRUE(Ends(inner_read));
  EXPECT_NE(inner_read, 200);
  EXPECT_FALSE(Listed(id));
  EXPECT_TRUE(Listed(std::string(elsewhere["id"].StringOr(""))));
  EXPECT_EQ(other_read, 0);
  EXPECT_EQ(Answer(elsewhere, elsewhere["revision"].IntOr(0), "deny").status, 200);
  ASSERT_TRUE(Ends(other_read));
}

}  // namespace
}  // namespace fernwick::testing
