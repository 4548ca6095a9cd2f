// The desktop app's records read what the running core writes: the core is
// started through the stand-in for the app, a document is opened, and every
// member of the snapshot that these records cover is decoded as the app
// would decode it. A member the core does not write yet is reported as
// skipped; once it is written, it must decode.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/coding/document.h"
#include "app/records/host_wire_coding.h"
#include "app/records/snapshot_records.h"
#include "lib/base/time_format.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using app::records::HostWireCoding;

json::Value SnapshotJSON(const std::string& text) {
  auto v = app::coding::ParseDocument(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Reads the member's value as a T, failing the test with the member's name
// and the decoder's failure when it does not decode.
template <class T>
std::optional<T> Member(const json::Value& snapshot, std::string_view key) {
  const json::Value* v = snapshot.object().Find(key);
  if (v == nullptr) return std::nullopt;
  auto r = HostWireCoding::Decode<T>(app::coding::WriteDocument(*v));
  EXPECT_TRUE(r) << key << ": " << r.error().message() << "\n" << app::coding::WriteDocument(*v);
  return r ? std::optional<T>(*r) : std::nullopt;
}

// Written and read again, v comes back equal.
template <class T>
void ExpectWrittenBack(const T& v) {
  std::string text = HostWireCoding::Encode(v);
  auto back = HostWireCoding::Decode<T>(text);
  ASSERT_TRUE(back) << back.error().message() << "\n" << text;
  EXPECT_TRUE(*back == v) << text;
}

// Written and read again, a document is equal to itself, its instant to the
// nanosecond the core wrote; written and read once more, it stays so. The
// text it was written as.
std::string ExpectDocumentWrittenBack(const app::records::WireDocument& d) {
  const app::records::WireDocument& want = d;
  std::string text = HostWireCoding::Encode(d);
  auto back = HostWireCoding::Decode<app::records::WireDocument>(text);
  EXPECT_TRUE(back) << back.error().message() << "\n" << text;
  if (!back) return text;
  EXPECT_EQ(*back, want) << text;
  ExpectWrittenBack(*back);
  return text;
}

class LiveSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordOpens(f_);
    plan_ = f_.home + "/notes/plan.html";
    fs::create_directories(f_.home + "/notes");
    std::ofstream(plan_) << "<html><body>plan</body></html>";
    sites_ = f_.home + "/Sites";
    gone_ = f_.home + "/Gone";
    fs::create_directories(sites_);
    // Trusted once, deleted since.
    fs::create_directories(gone_);
    // Listed with ids: the older plain list drops folders that are gone.
    f_.WriteConfig(fmt::format(
        R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"00000000000000a1","path":"{}"}},)"
        R"({{"id":"00000000000000a2","path":"{}"}}]}})",
        FreePort(), sites_, gone_));
    fs::remove(gone_);
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    events_ = std::make_unique<EventStream>(app_->shell_port, "/shell/v1/events?since=0");
    std::string first = events_->Next();
    ASSERT_EQ(SnapshotJSON(first)["type"].string(), "snapshot");
    lines_.push_back(first);

    RawAnswer opened = app_->Act(R"({"id":"plan","type":"file.open","args":{"path":")" + plan_ + "\"}}");
    ASSERT_EQ(opened.status, 200) << opened.body;
    answer_ = SnapshotJSON(opened.body);
    for (;;) {
      std::string line = events_->Next();
      ASSERT_FALSE(line.empty()) << "no openURL came";
      std::string type = SnapshotJSON(line)["type"].string();
      if (type == "openURL") break;
      if (type == "snapshot") lines_.push_back(line);
    }
    RawAnswer snap = app_->Call("GET", "/shell/v1/snapshot");
    ASSERT_EQ(snap.status, 200) << snap.body;
    body_ = snap.body;
    snapshot_ = SnapshotJSON(body_);
    ASSERT_TRUE(snapshot_.IsObject()) << body_;
  }
  void TearDown() override {
    if (!app_) return;
    events_.reset();
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  bool Writes(std::string_view key) const { return snapshot_.object().Contains(key); }

  HostFolders f_;
  std::string plan_, sites_, gone_;
  std::unique_ptr<ShellApp> app_;
  std::unique_ptr<EventStream> events_;
  std::string body_;
  json::Value snapshot_;
  json::Value answer_;              // the answer to the open
  std::vector<std::string> lines_;  // the stream's snapshot lines until the open was sent
};

TEST_F(LiveSnapshot, HostDecodesAndIsWrittenBackEqual) {
  auto host = Member<app::records::WireHostState>(snapshot_, "host");
  ASSERT_TRUE(host) << body_;
  EXPECT_EQ(host->os, "linux");
  EXPECT_EQ(host->port, app_->port);
  EXPECT_EQ(host->dashboardURL, fmt::format("http://fernwick.localhost:{}/", app_->port));
  EXPECT_FALSE(host->stopped);
  EXPECT_FALSE(host->can.empty());
  ExpectWrittenBack(*host);
}

TEST_F(LiveSnapshot, EveryDocumentDecodesWithItsInstantKept) {
  const json::Value* list = snapshot_.object().Find("documents");
  ASSERT_TRUE(list != nullptr && list->IsArray()) << body_;
  auto documents = Member<std::vector<app::records::WireDocument>>(snapshot_, "documents");
  ASSERT_TRUE(documents);
  ASSERT_EQ(documents->size(), list->array().size());
  bool found = false;
  for (size_t i = 0; i < documents->size(); ++i) {
    const app::records::WireDocument& d = (*documents)[i];
    const json::Value& raw = list->array()[i];
    SCOPED_TRACE(d.name);
    // The instant is the one the core wrote, to the nanosecond.
    const json::Value* at = raw.object().Find("openedAt");
    if (at != nullptr && at->IsString()) {
      auto want = base::ParseRFC3339(at->string());
      ASSERT_TRUE(want) << at->string();
      EXPECT_EQ(d.openedAt, *want) << at->string();
    } else {
      EXPECT_EQ(d.openedAt, std::nullopt);
    }
    std::string text = ExpectDocumentWrittenBack(d);
    if (d.name == "plan.html") {
      found = true;
      EXPECT_EQ(d.place, "~/notes");
      EXPECT_EQ(d.folderID, std::nullopt);
      ASSERT_TRUE(d.openedAt.has_value());
      EXPECT_NE(text.find(R"("folderID":null)"), std::string::npos) << text;
      EXPECT_FALSE(d.fileMissing);
    }
  }
  EXPECT_TRUE(found) << body_;
}

TEST_F(LiveSnapshot, AnswersAndEventLinesCarryTheSameRecords) {
  ASSERT_TRUE(answer_.IsObject());
  const json::Value* in_answer = answer_.object().Find("snapshot");
  ASSERT_TRUE(in_answer != nullptr && in_answer->IsObject()) << app::coding::WriteDocument(answer_);
  std::vector<json::Value> snapshots{*in_answer};
  for (const std::string& line : lines_) snapshots.push_back(SnapshotJSON(line)["snapshot"]);
  for (const json::Value& s : snapshots) {
    ASSERT_TRUE(s.IsObject());
    EXPECT_TRUE(Member<app::records::WireHostState>(s, "host"));
    EXPECT_TRUE(Member<std::vector<app::records::WireFolder>>(s, "folders"));
    auto documents = Member<std::vector<app::records::WireDocument>>(s, "documents");
    ASSERT_TRUE(documents);
    for (const auto& d : *documents) ExpectDocumentWrittenBack(d);
  }
  // The answer to the open already lists the opened document.
  auto documents = Member<std::vector<app::records::WireDocument>>(*in_answer, "documents");
  ASSERT_TRUE(documents);
  bool listed = false;
  for (const auto& d : *documents) listed = listed || (d.name == "plan.html" && d.place == "~/notes");
  EXPECT_TRUE(listed) << app::coding::WriteDocument(*in_answer);
}

TEST_F(LiveSnapshot, EveryMemberTheCoreWritesDecodes) {
  auto host = Member<app::records::WireHostState>(snapshot_, "host");
  EXPECT_TRUE(host) << "the snapshot has no host";
  auto documents = Member<std::vector<app::records::WireDocument>>(snapshot_, "documents");
  EXPECT_TRUE(documents) << "the snapshot has no documents";
  auto folders = Member<std::vector<app::records::WireFolder>>(snapshot_, "folders");
  EXPECT_TRUE(folders) << "the snapshot has no folders";
  std::vector<std::string_view> later;
  if (Writes("sync")) {
    Member<app::records::WireSyncState>(snapshot_, "sync");
  } else {
    later.push_back("sync");
  }
  if (Writes("preferences")) {
    Member<app::records::WirePreferences>(snapshot_, "preferences");
  } else {
    later.push_back("preferences");
  }
  // Optional members: null and missing are both absent.
  for (std::string_view key : {"move", "fileTypes", "offline"}) {
    if (!Writes(key)) later.push_back(key);
  }
  if (Writes("move") && !snapshot_["move"].IsNull()) Member<app::records::WireMove>(snapshot_, "move");
  if (Writes("fileTypes") && !snapshot_["fileTypes"].IsNull()) Member<app::records::WireFileTypes>(snapshot_, "fileTypes");
  if (Writes("offline") && !snapshot_["offline"].IsNull()) Member<app::records::WireOfflineState>(snapshot_, "offline");

  // Once the core writes every required member, the whole document reads.
  if (Writes("sync") && Writes("preferences")) {
    auto whole = HostWireCoding::Decode<app::records::SnapshotRecords>(body_);
    ASSERT_TRUE(whole) << whole.error().message();
    ExpectWrittenBack(whole->sync);
    ExpectWrittenBack(whole->preferences);
    ExpectWrittenBack(whole->folders);
  }
  for (std::string_view key : later) RecordProperty(std::string("notWrittenYet.") + std::string(key), "true");
}

TEST_F(LiveSnapshot, Folders) {
  auto folders = Member<std::vector<app::records::WireFolder>>(snapshot_, "folders");
  ASSERT_TRUE(folders);
  if (folders->empty()) GTEST_SKIP() << "the core lists no folders yet";
  const app::records::WireFolder* sites = nullptr;
  const app::records::WireFolder* gone = nullptr;
  for (const auto& f : *folders) {
    if (f.path == sites_) sites = &f;
    if (f.path == gone_) gone = &f;
    ExpectWrittenBack(f);
  }
  ASSERT_NE(sites, nullptr);
  EXPECT_EQ(sites->displayPath, "~/Sites");
  EXPECT_EQ(sites->origin.kind, "local");
  EXPECT_TRUE(sites->trusted);
  EXPECT_EQ(sites->state, "ok");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->state, "missing");
  EXPECT_EQ(gone->documentCount, 0);
}

TEST_F(LiveSnapshot, Preferences) {
  if (!Writes("preferences")) GTEST_SKIP() << "the core writes no preferences yet";
  auto p = Member<app::records::WirePreferences>(snapshot_, "preferences");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->aiEditTools.has_value());
  ASSERT_GE(p->aiEditTools->size(), 3u);
  EXPECT_EQ((*p->aiEditTools)[0].id, "claude");
  EXPECT_EQ((*p->aiEditTools)[1].id, "codex");
  EXPECT_EQ((*p->aiEditTools)[2].id, "agy");
  EXPECT_TRUE(p->openAtLoginChosen);
  ExpectWrittenBack(*p);
}

TEST_F(LiveSnapshot, SyncOfACoreNeverConnected) {
  if (!Writes("sync")) GTEST_SKIP() << "the core writes no sync state yet";
  auto s = Member<app::records::WireSyncState>(snapshot_, "sync");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->connected);
  EXPECT_EQ(s->username, "");
  EXPECT_EQ(s->keySuffix, "");
  EXPECT_EQ(s->fullName, "");
  EXPECT_EQ(s->lastFinishedAt, std::nullopt);
  ExpectWrittenBack(*s);
}

TEST_F(LiveSnapshot, FileTypesOfflineAndMove) {
  if (!Writes("fileTypes") && !Writes("offline") && !Writes("move")) {
    GTEST_SKIP() << "the core writes no file types, offline state or move yet";
  }
  if (Writes("fileTypes")) {
    auto t = Member<app::records::WireFileTypes>(snapshot_, "fileTypes");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->managed, false);
    EXPECT_EQ(t->defaultApp, "unknown");
    ExpectWrittenBack(*t);
  }
  if (Writes("offline")) {
    auto o = Member<app::records::WireOfflineState>(snapshot_, "offline");
    ASSERT_TRUE(o);
    ExpectWrittenBack(*o);
  }
  if (Writes("move")) {
    EXPECT_TRUE(snapshot_["move"].IsNull()) << "no older local app here, so no move";
  }
}

}  // namespace
}  // namespace fernwick::testing
