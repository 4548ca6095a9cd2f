#include "core/shell/planner/snapshot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/shell/planner/classes.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

Time At(int64_t seconds, int64_t nanos = 0) {
  return Time(std::chrono::seconds(seconds)) + std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(nanos));
}

// The golden file's text; FW_WRITE_GOLDEN=1 writes it from got instead.
std::string Golden(const std::string& name, const std::string& got) {
  const char* root = std::getenv("FW_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/core/shell/planner/testdata/" + name;
  if (const char* w = std::getenv("FW_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::ofstream(path, std::ios::binary) << got << "\n";
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

Facts Rich() {
  Facts f;
  f.now = At(1800000000);
  f.rev = 42;
  f.epoch = "0123456789abcdef";
  f.home = "/home/a";
  f.host = {.version = "2.3.0",
            .os = "linux",
            .port = 8421,
            .service = "failed",
            .stopped = false,
            .apps_available = true,
            .apps_need = "",
            .implemented = {"host.quit", "document.open", "no.such", "folder.trust"}};
  f.folders = {
      {.id = "f-notes",
       .name = "Notes",
       .path = "/home/a/Notes",
       .origin = {.kind = "local"},
       .trusted = true,
       .served = true,
       .served_name = "notes",
       .on_this_computer = true,
       .document_count = 3,
       .storage_bytes = 12345,
       .sync = {.state = ""}},
      {.id = "f-team",
       .name = "Design Team",
       .path = "/home/a/Corvanta/Design Team",
       .origin = {.kind = "team", .username = "ann", .team = "design"},
       .trusted = true,
       .synced = true,
       .team = true,
       .on_this_computer = true,
       .viewer = true,
       .sync = {.state = "syncing",
                .files = 4,
                .last_finished_at = At(1799990000, 250000000),
                .uploaded_today = 1,
                .downloaded_today = 2,
                .role = "viewer",
                .download = SyncDownload{1, 2, 300, 600}},
       .shared_service = "Dropbox",
       .shared_on = true},
      {.id = "f-site",
       .name = "Site",
       .path = "/home/a/Notes/Site",
       .origin = {.kind = "local"},
       .parent_id = "f-notes",
       .own_address = true,
       .trusted = true,
       .served = true,
       .on_this_computer = true},
      {.id = "f-gone",
       .name = "Old",
       .path = "/home/a/Old",
       .origin = {.kind = "account", .username = "ann"},
       .trusted = true,
       .on_this_computer = true,
       .missing = true},
  };
  f.documents = {
      {.id = "d1", .name = "home.html", .path = "/home/a/home.html", .opened_at = At(1799999000)},
      {.id = "d2",
       .name = "todo.html",
       .path = "/home/a/Notes/todo.html",
       .folder_id = "f-notes",
       .url = "http://notes.fernwick.localhost:8421/todo.html",
       .open_now = true,
       .opened_at = At(1799999001, 500000000),
       .versions_kept = 2,
       .app_id = "app1"},
      {.id = "d3", .name = "b.html", .path = "/home/ab/b.html", .file_missing = true},
      {.id = "d4", .name = "plan.html", .path = "/home/a/Corvanta/Design Team/x/plan.html", .folder_id = "f-team"},
  };
  f.programs = {{.id = "p1", .name = "file-search", .path = "/home/a/bin/fs", .file_missing = true},
                {.id = "ai-edit",
                 .name = "AI editing",
                 .allowed_documents = {"/home/a/home.html"},
                 .builtin = true,
                 .on = true}};
  f.read_access = {{.id = "r1", .folder = "/home/a/Notes", .place = "stale"}, {.id = "r2", .folder = "/srv/x", .pages = {"p"}}};
  f.requests = {
      {.id = "q1", .kind = "appUnpinned", .revision = 3, .attention = 1, .document = "/home/a/tool.html", .detail = "Tool"},
      {.id = "q2",
       .kind = "folderRead",
       .document_id = "d1",
       .document = "/home/a/home.html",
       .folder = "/home/a/Notes",
       .answers = {"once", "deny"},
       .origin = "https://x.example",
       .addresses = {"a", "b"},
       .power = "ai",
       .service_ops = {"read"}},
      {.id = "q3",
       .kind = "appCodeChange",
       .document = "/home/a/Notes/todo.html",
       .detail = "Todo",
       .code_change = std::make_shared<const pageapps::Change>(
           pageapps::Change{.added = {"https://cdn.example/x.js"}, .scripts = 1, .diff = {"+a"}, .held = {}}),
       .typed = true,
       .fixes = {{.src = "https://cdn.example/x.js", .action = "pin"},
                 {.src = "https://cdn.example/y.js", .action = "drop", .why = "gone", .no_version = true}},
       .ai_read = std::make_shared<const pageapps::AIRead>(
           pageapps::AIRead{.state = "done", .engine = "claude", .findings = {{"network", "cdn.example", 3}}})},
  };
  f.events = {
      {.id = "e1", .kind = "conflict", .subject_id = "f-notes", .name = "todo.html", .detail = "edit"},
      {.id = "e2", .kind = "nameClash", .subject_id = "f-notes", .name = "Notes", .detail = "2"},
      {.id = "e3", .kind = "fileTooBig", .subject_id = "f-team", .name = "big.mov"},
      {.id = "e4", .kind = "fileNotText", .subject_id = "f-team", .name = "Design Team", .detail = "3"},
      {.id = "e5", .kind = "removalHeld", .subject_id = "f-team", .name = "Design Team", .detail = "12"},
      {.id = "e6", .kind = "syncKeyRefused", .detail = "unreadable"},
      {.id = "e7", .kind = "elsewhere", .name = "nothing"},
  };
  f.seen = {"w-e1"};
  f.sync = {.connected = true,
            .username = "ann",
            .key_suffix = "x9",
            .syncing_files = 5,
            .last_finished_at = At(1799990000),
            .full_name = "Ann A",
            .key_store = "file",
            .key_stopped = true,
            .ever_on = true};
  f.update = {.current = "2.3.0",
              .ready = "2.4.0",
              .checked_at = At(1799000000, 120000000),
              .automatic = true,
              .download_url = "https://example.com/f.tar",
              .last_check = UpdateCheck{At(1799000000), "update"}};
  f.preferences.your_name = "Ann <a&b>";
  f.preferences.ai_edit_tool = "claude";
  f.preferences.ai_edit_tools = {{.id = "claude",
                                  .found = true,
                                  .default_model = "m1",
                                  .models = {"m1", "m2"},
                                  .efforts = {"low"},
                                  .model_efforts = {{"m2", {"high"}}, {"m1", {}}},
                                  .command = "claude"},
                                 {.id = "custom", .custom = true}};
  f.preferences.offline_policy = {.mode = "default", .space = "2gb", .limit_mb = 2048};
  f.move = Move{.state = "offered", .folders = {{.id = "m1", .name = "Blog", .port = 4000, .skip = "served"}}};
  f.recovered_changes = 2;
  f.file_types = {.managed = true, .default_app = "fernwick"};
  f.offline = {.available = true, .bytes = 10, .files = 1};
  f.denied_documents = {"/home/a/z.html", "/home/a/B.html", "/home/a/a.html"};
  f.programs_retired_notice = true;
  f.installed_apps = {{.id = "app1",
                       .name = "Todo",
                       .path = "/home/a/Notes/todo.html",
                       .origin = "mine",
                       .folder = "/home/a/Notes",
                       .rel = "",
                       .launcher = "/home/a/.local/share/applications/todo.desktop",
                       .kept = {{"r", "Notes", "/home/a/Notes", "folder"}},
                       .activity = {{.at = "2027-01-15T08:00:00Z", .kind = "power", .power = "ai", .reads = 2, .exit = 0}},
                       .allowed = {{"ai", std::nullopt}, {"shortcuts", "Ctrl+K"}},
                       .shared = FolderShared{"Dropbox", false},
                       .service_ops = {"get"}}};
  f.running_now = {{.id = "run1", .app_id = "app1", .app_name = "Todo", .kind = "script", .started = "2027-01-15T08:00:00Z",
                    .stop_notice = true}};
  f.linked_files = {{"l1", "/home/a/x.html", "x.html", "html", "Claude", "session 1", "2027-01-15T08:00:00Z"}};
  f.page_grants = {{"g1", "Todo", "/home/a/Notes/todo.html", "always", "ann", true, "2027-01-15T08:00:00Z"}};
  f.service_grants = {{"s1", "svc", "Mail", "https://x.example", "X", "allow", "2027-01-15T08:00:00Z"}};
  f.new_app = NewAppRun{"a timer", "2027-01-15T08:00:00Z"};
  f.notice = "Fernwick moved your folders.";
  return f;
}

TEST(Snapshot, EmptyFactsMatchTheirGoldenFile) {
  Facts f;
  f.host.apps_available = false;
  std::string got = SnapshotJSON(Build(f));
  EXPECT_EQ(got, Golden("snapshot_empty.json", got));
  auto v = json::Read(got);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Find("v")->number().value(), 1);
  for (const char* key : {"documents", "folders", "programs", "readAccess", "requests", "waiting", "installedApps",
                          "runningNow", "pageGrants"}) {
    ASSERT_NE(v->Find(key), nullptr) << key;
    EXPECT_TRUE(v->Find(key)->IsArray() && v->Find(key)->array().empty()) << key;
  }
  for (const char* key :
       {"linkedFiles", "serviceGrants", "deniedDocuments", "notice", "newApp", "programsRetiredNotice"}) {
    EXPECT_EQ(v->Find(key), nullptr) << key;
  }
  EXPECT_TRUE(v->Find("move")->IsNull());
  const json::Value* counts = v->Find("counts");
  EXPECT_EQ(counts->Find("total")->number().value(), 0);
  EXPECT_FALSE(counts->Find("dot")->bool_value());
  EXPECT_EQ(counts->Find("byPane")->object().size(), 4u);
  const json::Value* can = v->Find("host")->Find("can");
  EXPECT_EQ(can->object().size(), 77u);
  for (const json::Member& m : can->object()) EXPECT_FALSE(m.value.bool_value()) << m.key;

  f.host.apps_available = true;
  auto five = json::Read(SnapshotJSON(Build(f)));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->Find("counts")->Find("byPane")->object().size(), 5u);
}

TEST(Snapshot, RichFactsMatchTheirGoldenFileEveryTime) {
  Facts f = Rich();
  std::string first = SnapshotJSON(Build(f));
  EXPECT_EQ(first, Golden("snapshot_rich.json", first));
  EXPECT_EQ(SnapshotJSON(Build(f)), first);
  ASSERT_TRUE(json::Read(first));
}

TEST(Snapshot, CanNamesEveryActionTypeInByteOrder) {
  std::span<const std::string_view> types = ActionTypes();
  ASSERT_EQ(types.size(), 77u);
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
  EXPECT_EQ(std::adjacent_find(types.begin(), types.end()), types.end());
  Facts f;
  f.host.implemented = {"host.quit", "unknown.type", "folder.serve"};
  Snapshot s = Build(f);
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(s.host.can[i], types[i] == "host.quit" || types[i] == "folder.serve") << types[i];
  }
}

TEST(Snapshot, PlacesStatesAndAddresses) {
  Snapshot s = Build(Rich());
  ASSERT_EQ(s.documents.size(), 4u);
  EXPECT_EQ(s.documents[0].place, "~");
  EXPECT_EQ(s.documents[1].place, "~/Notes");
  EXPECT_EQ(s.documents[2].place, "/home/ab");
  EXPECT_EQ(s.documents[3].place, "Design Team");
  ASSERT_EQ(s.folders.size(), 4u);
  EXPECT_EQ(s.folders[0].address, "notes.fernwick.localhost:8421");
  EXPECT_EQ(s.folders[0].url, "http://notes.fernwick.localhost:8421/");
  EXPECT_EQ(s.folders[0].sync.state, "off");
  EXPECT_EQ(s.folders[1].state, "viewer");
  EXPECT_EQ(s.folders[2].address, "");  // served without a name
  EXPECT_EQ(s.folders[2].url, "");
  EXPECT_EQ(s.folders[3].state, "missing");
  EXPECT_EQ(s.read_access[0].place, "~/Notes");
  EXPECT_EQ(s.denied_documents, (std::vector<std::string>{"/home/a/B.html", "/home/a/a.html", "/home/a/z.html"}));

  FolderFact both{.id = "x", .on_this_computer = false, .missing = true};
  EXPECT_EQ(FolderState(both), "not-on-this-computer");
}

// A served folder the start is still mounting says so, with its address
// already; the key is left out otherwise.
TEST(Snapshot, AFolderStillMountingSaysSo) {
  Facts f = Rich();
  f.folders[0].mounting = true;
  f.folders[1].mounting = true;  // not served: nothing to mount
  std::string json = SnapshotJSON(Build(f));
  EXPECT_NE(json.find(R"("served":true,"mounting":true,"synced":false,"address":"notes.fernwick.localhost:8421")"),
            std::string::npos);
  EXPECT_EQ(json.find(R"("mounting")"), json.rfind(R"("mounting")"));
  EXPECT_EQ(SnapshotJSON(Build(Rich())).find(R"("mounting")"), std::string::npos);
}

TEST(Snapshot, RequestAnswersComeFromTheFactOrTheTable) {
  Snapshot s = Build(Rich());
  ASSERT_EQ(s.requests.size(), 3u);
  EXPECT_EQ(s.requests[0].answers, (std::vector<std::string>{"deny"}));
  EXPECT_EQ(s.requests[1].answers, (std::vector<std::string>{"once", "deny"}));
  EXPECT_EQ(s.requests[2].answers, (std::vector<std::string>{"deny", "allow"}));
  Facts f;
  f.requests = {{.id = "q", .kind = "no-such-kind"}};
  EXPECT_FALSE(Build(f).requests[0].answers.has_value());
  EXPECT_NE(SnapshotJSON(Build(f)).find("\"answers\":null"), std::string::npos);
}

TEST(Snapshot, CountsFollowCountedKindsAndTheDotFollowsUnseenItems) {
  Snapshot s = Build(Rich());
  // conflict, removalHeld, syncKeyRefused, three requests, the missing program,
  // the missing folder and the service: the name clash, the big file and the
  // file that is no text are not counted.
  EXPECT_EQ(s.counts.total, 9);
  std::vector<std::pair<std::string, int>> panes = {{"advanced", 1}, {"ai", 0},      {"apps", 2},
                                                    {"folders", 4},  {"programs", 1}, {"sync", 1}};
  EXPECT_EQ(s.counts.by_pane, panes);
  EXPECT_TRUE(s.counts.dot);

  Facts f;
  f.events = {{.id = "e1", .kind = "conflict", .subject_id = "f"}};
  f.seen = {"w-e1"};
  Snapshot seen = Build(f);
  ASSERT_EQ(seen.waiting.size(), 1u);
  EXPECT_TRUE(seen.waiting[0].earns_dot);
  EXPECT_TRUE(seen.waiting[0].seen);
  EXPECT_FALSE(seen.counts.dot);
  EXPECT_EQ(seen.counts.total, 1);

  f.events.push_back({.id = "e2", .kind = "conflict", .subject_id = "f"});
  EXPECT_TRUE(Build(f).counts.dot);  // a new conflict in the same folder is not seen yet
}

TEST(Snapshot, TheWaitingListIsWrittenAsItIsEachTime) {
  // One snapshot after another on one thread: each shows its own list, also
  // when only an item's seen flag or its detail differs.
  Facts f;
  f.events = {{.id = "e1", .kind = "fileNotText", .subject_id = "f", .name = "Notes", .detail = "2"}};
  auto waiting = [&] { return json::Read(SnapshotJSON(Build(f)))->Find("waiting")->array(); };
  ASSERT_EQ(waiting().size(), 1u);
  EXPECT_EQ(waiting()[0]["title"].StringOr(""), "2 pages in Notes aren't saved as UTF-8");
  f.events[0].detail = "3";
  EXPECT_EQ(waiting()[0]["detail"].StringOr(""), "3");
  f.seen = {"w-e1"};
  EXPECT_TRUE(waiting()[0]["seen"].BoolOr(false));
  f.events.clear();
  EXPECT_TRUE(waiting().empty());
  f.events = {{.id = "e2", .kind = "conflict", .subject_id = "f", .name = "a.html"}};
  ASSERT_EQ(waiting().size(), 1u);
  EXPECT_EQ(waiting()[0]["id"].StringOr(""), "w-e2");
}

TEST(Snapshot, ServedFoldersOverlapThroughLinks) {
  base::ScopedTempDir dir;
  const std::string real = dir.path() + "/real";
  ASSERT_TRUE(base::MkdirAll(real + "/inner", 0700));
  ASSERT_EQ(::symlink(real.c_str(), (dir.path() + "/link").c_str()), 0);
  Facts f;
  f.folders = {{.id = "s", .name = "real", .path = real, .served = true, .served_name = "blog", .on_this_computer = true},
               {.id = "l", .name = "link", .path = dir.path() + "/link/inner", .on_this_computer = true},
               {.id = "o", .name = "other", .path = dir.path() + "/other", .on_this_computer = true}};
  Snapshot s = Build(f);
  EXPECT_FALSE(s.folders[1].rules.serve);
  ASSERT_TRUE(s.folders[1].rules.serve_why);
  EXPECT_EQ(s.folders[1].rules.serve_why->code, "overlaps-served");
  EXPECT_EQ(s.folders[1].rules.serve_why->text, "This folder is inside or around blog, which Fernwick already serves.");
  EXPECT_TRUE(s.folders[2].rules.serve);

  PathMemo memo;
  EXPECT_TRUE(memo.SameOrBelow(dir.path() + "/link/inner", real));
  EXPECT_TRUE(memo.SameOrBelow(real + "/x/../inner", real));
  EXPECT_FALSE(memo.SameOrBelow(dir.path() + "/realx", real));
  EXPECT_FALSE(memo.SameOrBelow(real, real + "/inner"));
}

}  // namespace
}  // namespace fernwick::appcore
