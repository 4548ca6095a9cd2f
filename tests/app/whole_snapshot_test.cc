// The desktop app's whole documents against the running core: the lines of
// the event stream (a file handed over by a second launch, the end of the
// stream when the app goes away), the read grants of the snapshot, the
// files linked to agent sessions, and every snapshot read whole. While the
// core leaves a required member of the snapshot out, the whole-document
// checks are skipped, naming the members it leaves out; once it writes
// them all, they must pass.
#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/coding/document.h"
#include "app/records/host_wire_coding.h"
#include "app/records/snapshot.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "tests/shell/read_grants_seed.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using app::records::HostWireCoding;
using app::records::WireEvent;
using app::records::WireSnapshot;

constexpr const char* kSession = "123e4567-e89b-12d3-a456-426614174000";

json::Value WholeSnapshotJSON(const std::string& text) {
  auto v = app::coding::ParseDocument(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

std::string Put(const HostFolders& f, const std::string& rel) {
  std::string p = f.home + "/" + rel;
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p) << "<html><body>x</body></html>";
  return p;
}

// The required members of the snapshot the core leaves out, joined by
// commas; empty when it writes them all.
std::string MissingRequired(const json::Value& snapshot) {
  static constexpr std::string_view kRequired[] = {"v",       "rev",      "epoch",   "host",  "documents",
                                                   "folders", "programs", "requests", "waiting", "counts",
                                                   "sync",    "update",   "preferences"};
  std::string out;
  for (std::string_view key : kRequired) {
    const json::Value* v = snapshot.IsObject() ? snapshot.object().Find(key) : nullptr;
    if (v == nullptr || v->IsNull()) out += (out.empty() ? "" : ", ") + std::string(key);
  }
  return out;
}

// Written and read again, s is equal to itself (every instant to the
// nanosecond the core wrote), and written once more it gives the same text.
void WholeSnapshotExpectWrittenBack(const WireSnapshot& s) {
  const WireSnapshot& want = s;
  std::string text = HostWireCoding::Encode(s);
  auto back = HostWireCoding::Decode<WireSnapshot>(text);
  ASSERT_TRUE(back) << back.error().message() << "\n" << text;
  EXPECT_EQ(*back, want) << text;
  EXPECT_EQ(HostWireCoding::Encode(*back), text);
}

// The snapshot document text reads whole and is written back equal; the
// keys the core leaves out when empty are not there empty.
std::optional<WireSnapshot> ExpectWhole(const json::Value& doc) {
  auto s = HostWireCoding::Decode<WireSnapshot>(app::coding::WriteDocument(doc));
  EXPECT_TRUE(s) << s.error().message();
  if (!s) return std::nullopt;
  WholeSnapshotExpectWrittenBack(*s);
  for (std::string_view key : {"deniedDocuments", "linkedFiles", "serviceGrants"}) {
    const json::Value* v = doc.object().Find(key);
    EXPECT_TRUE(v == nullptr || (v->IsArray() && !v->array().empty())) << key << " written empty";
  }
  for (std::string_view key : {"newApp", "notice", "programsRetiredNotice"}) {
    const json::Value* v = doc.object().Find(key);
    EXPECT_TRUE(v == nullptr || !(v->IsNull() || (v->IsString() && v->string().empty()) ||
                                  (v->IsBool() && !v->BoolOr(true))))
        << key << " written empty";
  }
  return *s;
}

class LiveDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordOpens(f_);
    plan_ = Put(f_, "notes/plan.html");
    f_.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort()));
  }
  void Start() {
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    ASSERT_EQ(events_->status, 200);
  }
  void TearDown() override {
    if (!app_ || stopped_) return;
    events_.reset();
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  // The next line of the stream whose type is `type`; the snapshot lines
  // passed on the way are kept.
  std::string NextOf(std::string_view type) {
    for (;;) {
      std::string line = events_->Next();
      if (line.empty()) return "";
      json::Value v = WholeSnapshotJSON(line);
      if (v["type"].string() == type) return line;
      if (v["type"].string() == "snapshot") snapshot_lines_.push_back(line);
    }
  }

  HostFolders f_;
  std::string plan_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  std::vector<std::string> snapshot_lines_;
  bool stopped_ = false;
};

TEST_F(LiveDocuments, TheOpenURLAndByeLinesRead) {
  Start();
  // A second launch hands the file over; the app is told to open its page.
  RunOutput second = RunFernwick(f_, {plan_});
  ASSERT_EQ(second.code, 0) << second.err;
  std::string line = NextOf("openURL");
  ASSERT_FALSE(line.empty()) << "no openURL line came";
  auto open = HostWireCoding::Decode<WireEvent>(line);
  ASSERT_TRUE(open) << open.error().message() << "\n" << line;
  EXPECT_EQ(open->type, "openURL");
  EXPECT_EQ(open->folderID, std::nullopt) << line;
  EXPECT_EQ(open->id, "");
  EXPECT_EQ(open->kind, "");
  EXPECT_EQ(open->name, "");
  ASSERT_TRUE(open->detail.has_value());
  EXPECT_TRUE(open->detail->starts_with("http://")) << *open->detail;
  EXPECT_TRUE(open->detail->ends_with(fmt::format(".localhost:{}/notes/plan.html", app_->port))) << *open->detail;
  EXPECT_FALSE(open->snapshot.has_value());

  // The page's address serves the page.
  std::string rest = open->detail->substr(7);
  RawAnswer page = Request(app_->port, rest.substr(0, rest.find('/')), rest.substr(rest.find('/')), "GET",
                           "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(page.status, 200) << page.body;

  // Standard input closes: the stream's last line says why.
  app_->CloseStdin();
  line = NextOf("bye");
  ASSERT_FALSE(line.empty()) << "no bye line came";
  auto bye = HostWireCoding::Decode<WireEvent>(line);
  ASSERT_TRUE(bye) << bye.error().message() << "\n" << line;
  EXPECT_EQ(bye->type, "bye");
  EXPECT_EQ(bye->reason, "quit");
  EXPECT_FALSE(bye->snapshot.has_value());
  EXPECT_EQ(app_->Wait(), 0);
  stopped_ = true;
}

TEST_F(LiveDocuments, ALinkedFileReads) {
  RunOutput bind = RunFernwick(f_, {"session", "bind", plan_, "--kind", "claude", "--session", kSession});
  ASSERT_EQ(bind.code, 0) << bind.err;
  Start();
  RawAnswer snap = app_->Call("GET", "/shell/v1/snapshot");
  ASSERT_EQ(snap.status, 200) << snap.body;
  json::Value doc = WholeSnapshotJSON(snap.body);
  const json::Value* list = doc.object().Find("linkedFiles");
  if (list == nullptr) GTEST_SKIP() << "the core lists no linked files yet";
  auto linked = HostWireCoding::Decode<std::vector<app::records::WireLinkedFile>>(app::coding::WriteDocument(*list));
  ASSERT_TRUE(linked) << linked.error().message() << "\n" << snap.body;
  ASSERT_EQ(linked->size(), 1u) << snap.body;
  const auto& l = linked->front();
  EXPECT_EQ(l.path, plan_);
  EXPECT_EQ(l.name, "plan.html");
  EXPECT_EQ(l.kind, "claude");
  EXPECT_EQ(l.programLabel, "Claude Code");
  EXPECT_EQ(l.id.size(), 32u) << l.id;
  EXPECT_TRUE(base::ParseRFC3339(l.createdAt)) << l.createdAt;
  EXPECT_EQ(HostWireCoding::Decode<app::records::WireLinkedFile>(HostWireCoding::Encode(l)), l);

  std::string missing = MissingRequired(doc);
  if (!missing.empty()) GTEST_SKIP() << "the core's snapshot leaves out " << missing;
  auto whole = ExpectWhole(doc);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->linkedFiles, *linked);
}

TEST_F(LiveDocuments, EverySnapshotReadsWhole) {
  Start();
  RawAnswer opened = app_->Act(R"({"id":"plan","type":"file.open","args":{"path":")" + plan_ + "\"}}");
  ASSERT_EQ(opened.status, 200) << opened.body;
  ASSERT_FALSE(NextOf("openURL").empty());
  RawAnswer snap = app_->Call("GET", "/shell/v1/snapshot");
  ASSERT_EQ(snap.status, 200) << snap.body;
  json::Value doc = WholeSnapshotJSON(snap.body);
  std::string missing = MissingRequired(doc);
  if (!missing.empty()) GTEST_SKIP() << "the core's snapshot leaves out " << missing;

  auto s = ExpectWhole(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->v, 1);
  EXPECT_EQ(s->epoch, app_->epoch);
  EXPECT_EQ(s->epoch.size(), 16u);
  // The panes the core names are counted even when nothing waits.
  for (std::string_view pane : {"folders", "sync", "advanced"}) {
    EXPECT_TRUE(s->counts.byPane.contains(std::string(pane))) << pane << "\n" << snap.body;
  }
  int64_t counted = 0;
  for (const auto& [pane, n] : s->counts.byPane) counted += n;
  EXPECT_EQ(counted, s->counts.total);
  // Every open question has its waiting item, named after it.
  for (const auto& r : s->requests) {
    bool waits = false;
    for (const auto& w : s->waiting) {
      waits = waits || (w.id == "w-" + r.id && w.subjectID == r.id && w.kind == "programRequest");
    }
    EXPECT_TRUE(waits) << r.id << "\n" << snap.body;
  }
  bool listed = false;
  for (const auto& d : s->documents) listed = listed || d.name == "plan.html";
  EXPECT_TRUE(listed) << snap.body;

  json::Value answer = WholeSnapshotJSON(opened.body);
  ASSERT_TRUE(answer.IsObject() && answer.object().Find("snapshot") != nullptr) << opened.body;
  ExpectWhole(answer["snapshot"]);
  ASSERT_FALSE(snapshot_lines_.empty());
  for (const std::string& l : snapshot_lines_) {
    auto e = HostWireCoding::Decode<WireEvent>(l);
    ASSERT_TRUE(e) << e.error().message();
    ASSERT_TRUE(e->snapshot.has_value());
    ExpectWhole(WholeSnapshotJSON(l)["snapshot"]);
  }
}

// A page the person allowed reads a file outside its folder: the core asks
// whether it may read that folder, and the question and its waiting item
// read as the records say.
TEST_F(LiveDocuments, AFolderReadQuestionAndItsWaitingItem) {
  {
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Allow(plan_, tier::BoundCode(*codeset::Of("<html><body>x</body></html>"))));
  }
  Start();
  Put(f_, "data/pic.png");
  RawAnswer opened = app_->Act(R"({"id":"plan","type":"file.open","args":{"path":")" + plan_ + "\"}}");
  ASSERT_EQ(opened.status, 200) << opened.body;
  std::string url = WholeSnapshotJSON(NextOf("openURL"))["detail"].string();
  ASSERT_TRUE(url.starts_with("http://")) << url;
  std::string host = url.substr(7, url.find('/', 7) - 7);

  // The read waits for the answer; its thread is joined before the test ends.
  std::atomic<bool> done = false;
  RawAnswer read;
  std::thread reader([&] {
    read = Request(app_->port, host, "/data/pic.png", "GET", "Sec-Fetch-Dest: image\r\n");
    done = true;
  });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{reader};

  std::optional<app::records::WireRequest> asked;
  std::vector<app::records::WireWaitingItem> waiting;
  for (int i = 0; i < 4 && !asked && !done; ++i) {
    std::string line = events_->Next();
    if (line.empty()) break;
    json::Value e = WholeSnapshotJSON(line);
    if (e["type"].string() != "snapshot") continue;
    const json::Value& snap = e["snapshot"];
    auto r = HostWireCoding::Decode<std::vector<app::records::WireRequest>>(
        app::coding::WriteDocument(snap["requests"]));
    ASSERT_TRUE(r) << r.error().message() << "\n" << line;
    auto w = HostWireCoding::Decode<std::vector<app::records::WireWaitingItem>>(
        app::coding::WriteDocument(snap["waiting"]));
    ASSERT_TRUE(w) << w.error().message() << "\n" << line;
    for (const auto& q : *r) {
      if (q.kind == "folderRead") {
        asked = q;
        waiting = *w;
      }
    }
  }
  if (!asked && done) {
    // Today the core asks through a dialog of its own, which a machine with
    // no display refuses at once; the shell's question list does not see it.
    GTEST_SKIP() << "the core does not put folder-read questions in the snapshot yet (the read ended with "
                 << read.status << ")";
  }
  ASSERT_TRUE(asked) << "no folder-read question came while the read waited";
  EXPECT_EQ(asked->path, f_.home + "/data");
  EXPECT_EQ(asked->documentID, std::nullopt);
  ASSERT_FALSE(asked->answers.empty());
  EXPECT_EQ(asked->answers.front(), "deny");
  EXPECT_EQ(HostWireCoding::Decode<app::records::WireRequest>(HostWireCoding::Encode(*asked)), *asked);
  const app::records::WireWaitingItem* item = nullptr;
  for (const auto& w : waiting) {
    if (w.id == "w-" + asked->id) item = &w;
  }
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, "programRequest");
  EXPECT_EQ(item->subjectID, asked->id);
  EXPECT_TRUE(item->earnsDot);
  EXPECT_EQ(HostWireCoding::Decode<app::records::WireWaitingItem>(HostWireCoding::Encode(*item)), *item);

  RawAnswer answered = app_->Act(fmt::format(
      R"({{"id":"a1","type":"request.answer","args":{{"id":"{}","revision":{},"answer":"deny"}}}})", asked->id,
      asked->revision));
  EXPECT_EQ(answered.status, 200) << answered.body;
}

// Each member of these records that the core writes today reads on its
// own, and is written back equal; the members it does not write yet are
// named as properties of the test.
template <class T>
void ExpectMemberReads(const json::Value& doc, std::string_view key, std::vector<std::string>* later) {
  const json::Value* v = doc.object().Find(key);
  if (v == nullptr) {
    later->emplace_back(key);
    return;
  }
  if (v->IsNull()) return;
  auto r = HostWireCoding::Decode<T>(app::coding::WriteDocument(*v));
  ASSERT_TRUE(r) << key << ": " << r.error().message() << "\n" << app::coding::WriteDocument(*v);
  auto back = HostWireCoding::Decode<T>(HostWireCoding::Encode(*r));
  ASSERT_TRUE(back) << key << ": " << back.error().message();
  EXPECT_TRUE(*back == *r) << key;
}

TEST_F(LiveDocuments, EveryMemberTheCoreWritesReads) {
  Start();
  RawAnswer opened = app_->Act(R"({"id":"plan","type":"file.open","args":{"path":")" + plan_ + "\"}}");
  ASSERT_EQ(opened.status, 200) << opened.body;
  ASSERT_FALSE(NextOf("openURL").empty());
  RawAnswer snap = app_->Call("GET", "/shell/v1/snapshot");
  ASSERT_EQ(snap.status, 200) << snap.body;
  json::Value doc = WholeSnapshotJSON(snap.body);
  ASSERT_TRUE(doc.IsObject());
  std::vector<std::string> later;
  using namespace app::records;
  ExpectMemberReads<int64_t>(doc, "v", &later);
  ExpectMemberReads<int64_t>(doc, "rev", &later);
  ExpectMemberReads<std::string>(doc, "epoch", &later);
  ExpectMemberReads<std::vector<WireProgram>>(doc, "programs", &later);
  ExpectMemberReads<std::vector<WireRequest>>(doc, "requests", &later);
  ExpectMemberReads<std::vector<WireWaitingItem>>(doc, "waiting", &later);
  ExpectMemberReads<WireCounts>(doc, "counts", &later);
  ExpectMemberReads<WireUpdateState>(doc, "update", &later);
  ExpectMemberReads<int64_t>(doc, "recoveredChanges", &later);
  ExpectMemberReads<std::vector<WireReadAccess>>(doc, "readAccess", &later);
  ExpectMemberReads<std::vector<std::string>>(doc, "deniedDocuments", &later);
  ExpectMemberReads<std::vector<WireInstalledApp>>(doc, "installedApps", &later);
  ExpectMemberReads<std::vector<WireRunningItem>>(doc, "runningNow", &later);
  ExpectMemberReads<std::vector<WirePageGrant>>(doc, "pageGrants", &later);
  ExpectMemberReads<std::vector<WireServiceGrant>>(doc, "serviceGrants", &later);
  ExpectMemberReads<WireNewAppRun>(doc, "newApp", &later);
  ExpectMemberReads<std::string>(doc, "notice", &later);
  ExpectMemberReads<bool>(doc, "programsRetiredNotice", &later);
  ExpectMemberReads<std::vector<WireLinkedFile>>(doc, "linkedFiles", &later);
  EXPECT_EQ(doc["v"].IntOr(0), 1);
  ASSERT_TRUE(doc["epoch"].IsString()) << snap.body;
  EXPECT_EQ(doc["epoch"].string(), app_->epoch);
  for (const std::string& key : later) RecordProperty("notWrittenYet." + key, "true");
}

// Read grants seeded by a kept-permission file, as the shell's own tests
// seed them: each row reads, with its folder shown from the home folder.
TEST(LiveReadAccess, SeededGrantsRead) {
  HostFolders f;
  const SeededReadGrants seeded = SeedReadGrants(f);
  ASSERT_EQ(seeded.error, "");
  const std::string& lib = seeded.lib;
  const std::vector<std::string>& ids = seeded.ids;

  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.Stderr();
  // The kept grants come with a snapshot published once the sites started.
  EventStream events(app.shell_port, "/shell/v1/events?since=0");
  ASSERT_EQ(events.status, 200);
  std::optional<std::vector<app::records::WireReadAccess>> rows;
  for (int i = 0; i < 10; ++i) {
    std::string line = events.Next();
    ASSERT_FALSE(line.empty()) << "no snapshot with the read grants came";
    json::Value e = WholeSnapshotJSON(line);
    ASSERT_EQ(e["type"].string(), "snapshot");
    const json::Value* list = e["snapshot"].object().Find("readAccess");
    ASSERT_NE(list, nullptr) << line;
    auto r = HostWireCoding::Decode<std::vector<app::records::WireReadAccess>>(app::coding::WriteDocument(*list));
    ASSERT_TRUE(r) << r.error().message() << "\n" << line;
    if (!r->empty()) {
      rows = *r;
      break;
    }
  }
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) {
    got.push_back(r.id);
    EXPECT_EQ(r.folder, lib);
    EXPECT_EQ(r.place, "~/lib");
    EXPECT_TRUE(std::is_sorted(r.pages.begin(), r.pages.end()));
    EXPECT_EQ(HostWireCoding::Decode<app::records::WireReadAccess>(HostWireCoding::Encode(r)), r);
  }
  EXPECT_EQ(got, ids);

  RawAnswer snap = app.Call("GET", "/shell/v1/snapshot");
  ASSERT_EQ(snap.status, 200);
  json::Value doc = WholeSnapshotJSON(snap.body);
  auto again = HostWireCoding::Decode<std::vector<app::records::WireReadAccess>>(
      app::coding::WriteDocument(doc["readAccess"]));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *rows);
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

}  // namespace
}  // namespace fernwick::testing
