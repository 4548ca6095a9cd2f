#include "core/served/guard/guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/served/commits/commit_fixture.h"
#include "core/served/commits/commit_host.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/served/storage/test_support.h"
#include "core/served/storage/version_files.h"
#include "core/served/guard/records.h"
#include "lib/base/beside.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedguard {
namespace {

using commits::testing::ListPage;

struct Notice {
  std::string name, type, action, message, data;
};

// A sink in history mode that keeps every notice.
class RecordingLive : public GuardLive {
 public:
  void Notify(const std::string& name, const std::string& msg_type, const std::string& action,
              const std::string& message, const json::Value& data) override {
    notices.push_back({name, msg_type, action, message, json::Write(data).value_or("")});
  }
  bool DataGuardV2() const override { return true; }
  std::vector<Notice> notices;
};

// A list of n items whose texts fill about 40 bytes each.
std::vector<std::string> GuardItems(int n, const std::string& tag = "") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("item " + std::to_string(i) + tag + " with some words of text");
  return out;
}

class ServedGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = tmp.path() + "/site";
    ASSERT_TRUE(base::MkdirAll(site + "/notes", 0755));
    served::ConsentPolicy policy;
    policy.trust.home = tmp.path();
    live = std::make_shared<RecordingLive>();
    host = std::make_unique<commits::CommitHost>(site, "guard-root-" + std::to_string(++serial),
                                                 std::make_shared<served::ConsentRegistry>(site, policy),
                                                 std::make_shared<GuardHooks>(live), nullptr);
    SetGuardClock([this] { return clock_ms; });
  }
  void TearDown() override { SetGuardClock(nullptr); }

  // A page save from the page, telling what it last read.
  commits::CommitResult Save(const std::string& page, std::optional<std::string> prev) {
    commits::CommitRequest req;
    req.Kind = "browser-save";
    req.Name = "notes/todo.html";
    req.Bytes = page;
    req.Text = true;
    req.DataLossPrev = std::move(prev);
    clock_ms += 1000;
    auto res = host->Commit(&req);
    EXPECT_TRUE(res) << res.error().message();
    return res.value_or(commits::CommitResult{});
  }
  // Saves by a person's gesture, each told the page it last read: the
  // guard's work made ahead leaves the large baseline's text unwritten.
  void SavesWithTheBaselineNamedByItsVersion() {
    std::string prev;
    auto save = [&](const std::string& page) {
      commits::CommitRequest req;
      req.Kind = "browser-save";
      req.Name = "notes/todo.html";
      req.Bytes = page;
      req.Text = true;
      req.UserDriven = req.UserDrivenSet = true;
      if (!prev.empty()) req.DataLossPrev = prev;
      clock_ms += 1000;
      auto res = host->Commit(&req);
      ASSERT_TRUE(res && res->Outcome == "committed");
      prev = page;
    };
    std::vector<std::string> items = GuardItems(600);
    save(ListPage("Groceries", items));
    for (int round = 0; round < 3; ++round) {
      items[round] += " edited";
      save(ListPage("Groceries", items));
      EXPECT_NE(Record().find(R"(,"version":")"), std::string::npos) << round;
      EXPECT_LT(Record().size(), 4096u) << round;
    }
    EXPECT_TRUE(live->notices.empty());
    const std::string last = prev;
    items.resize(2);
    save(ListPage("Groceries", items));
    ASSERT_EQ(live->notices.size(), 1u);
    EXPECT_NE(live->notices[0].data.find(R"("removedItems":598)"), std::string::npos)
        << live->notices[0].data.substr(0, 300);
    auto rec = ReadGuard(site, "notes/todo.html");
    ASSERT_TRUE(rec && rec->Pending);
    const auto made = NewGuardBaseline(dataguard::IslandExtractor().Extract(last).value(), 0);
    EXPECT_EQ(rec->Pending->RecoverableData, made->Data);
    EXPECT_EQ(base::ReadFile(site + "/.corvanta/guard/notes/todo.recover.html").value_or(""), last);
  }
  std::string Record() const { return base::ReadFile(site + "/.corvanta/guard/notes/todo.json").value_or(""); }
  std::string EventID() const {
    auto rec = ReadGuard(site, "notes/todo.html");
    return rec && rec->Pending ? rec->Pending->ID : "";
  }
  base::Status WriteBack(const std::string& page) {
    commits::CommitRequest req;
    req.Kind = "guard-restore";
    req.Name = "notes/todo.html";
    req.Bytes = page;
    req.Text = true;
    auto res = host->Commit(&req);
    if (!res) return base::Fail(res.error());
    if (res->Outcome != "committed") return base::Failf("guard write-back refused: {}", res->Reason);
    return base::Ok();
  }

  static inline int serial = 0;
  int64_t clock_ms = 1700000000000;
  base::ScopedTempDir tmp;
  std::string site;
  std::shared_ptr<RecordingLive> live;
  std::unique_ptr<commits::CommitHost> host;
  const std::string full = ListPage("Groceries", {"Milk", "Bread", "Eggs"});
  const std::string cut = ListPage("Groceries", {"Milk"});
};

TEST_F(ServedGuardTest, ARaisedEventLivesUntilTheDataReturns) {
  Save(full, std::nullopt);  // seeds the baseline
  EXPECT_TRUE(live->notices.empty());
  EXPECT_TRUE(Record().starts_with(R"({"baseline":{"data":{)")) << Record();

  Save(cut, full);
  const std::string record = Record();
  EXPECT_TRUE(record.starts_with(R"({"baseline":{)")) << record;
  const size_t ui = record.find(R"(,"uiWorkPending":)"), ev = record.find(R"(,"event":{"id":)"),
               st = record.find(R"(,"status":"pending")", ev);
  ASSERT_NE(ui, std::string::npos);
  ASSERT_NE(ev, std::string::npos);
  EXPECT_LT(ui, ev);
  EXPECT_NE(record.find(R"("recoverableHtmlBackup":")" + site + "/.corvanta/guard/notes/todo.recover.html\""),
            std::string::npos)
      << record;
  EXPECT_NE(st, std::string::npos);
  EXPECT_EQ(base::ReadFile(site + "/.corvanta/guard/notes/todo.recover.html").value_or(""), full);
  ASSERT_EQ(live->notices.size(), 1u);
  EXPECT_EQ(live->notices[0].message, "Saved data overwritten");
  EXPECT_EQ(live->notices[0].type, "data-loss");
  EXPECT_EQ(live->notices[0].action, "raised");
  const std::string id = EventID();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(live->notices[0].data.starts_with(R"({"id":")" + id + "\"")) << live->notices[0].data;
  EXPECT_NE(live->notices[0].data.find(R"("removedItems":2)"), std::string::npos) << live->notices[0].data;

  // Still lacking the data: the same event, a later write time.
  Save(ListPage("Groceries!", {"Milk"}), cut);
  EXPECT_EQ(EventID(), id);
  EXPECT_EQ(live->notices.size(), 1u);
  auto rec = ReadGuard(site, "notes/todo.html");
  ASSERT_TRUE(rec && rec->Pending);
  EXPECT_EQ(rec->Pending->LastWriteAt, clock_ms);
  EXPECT_LT(rec->Pending->FirstDetectedAt, clock_ms);

  // The data is back.
  Save(full, ListPage("Groceries!", {"Milk"}));
  rec = ReadGuard(site, "notes/todo.html");
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->Pending);
  EXPECT_EQ(rec->Status, "restored");
  ASSERT_EQ(live->notices.size(), 2u);
  EXPECT_EQ(live->notices[1].message, "Data guard resolved");
  EXPECT_EQ(live->notices[1].action, "resolved");
  EXPECT_EQ(live->notices[1].data, R"({"id":")" + id + "\"}");
}

// A page without data has nothing for a record to hold: its saves store
// none (a missing record reads as an empty one), until the page holds data.
TEST_F(ServedGuardTest, APageWithoutDataStoresNoRecordUntilItHoldsData) {
  const std::string plain = "<!doctype html><html><body><p>no data here</p></body></html>";
  Save(plain, std::nullopt);
  Save("<!doctype html><html><body><p>still none</p></body></html>", plain);
  EXPECT_EQ(Record(), "");
  auto rec = ReadGuard(site, "notes/todo.html");
  ASSERT_FALSE(rec);
  EXPECT_TRUE(rec.error().Is(base::kNotExist)) << rec.error().message();
  Save(full, "<!doctype html><html><body><p>still none</p></body></html>");
  EXPECT_NE(Record(), "");
  // Its data guarded from then on: cutting the list raises the event.
  Save(cut, full);
  EXPECT_NE(EventID(), "");
}

TEST_F(ServedGuardTest, ChoicesAndTheirRefusals) {
  auto resolve = [&](const std::string& id, const std::string& choice) {
    return ResolveGuard(site, "notes/todo.html", id, choice, base::ReadFile(site + "/notes/todo.html").value_or(""),
                        [&](const std::string& page) { return WriteBack(page); }, live.get());
  };
  auto none = resolve("", "revert");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.http, 404);

  Save(full, std::nullopt);
  Save(cut, full);
  const std::string first = EventID();
  ASSERT_FALSE(first.empty());

  auto unknown = resolve(first, "Dismiss");
  EXPECT_EQ(unknown.http, 400);
  EXPECT_EQ(unknown.message, "Unknown choice");
  auto stale = resolve("not-" + first, "revert");
  EXPECT_EQ(stale.http, 409);
  EXPECT_EQ(stale.message, "Event id mismatch (already resolved?)");
  EXPECT_EQ(EventID(), first);

  auto reverted = resolve(first, "revert");
  ASSERT_TRUE(reverted.ok) << reverted.message;
  EXPECT_EQ(reverted.status, "reverted");
  EXPECT_EQ(base::ReadFile(site + "/notes/todo.html").value(), full);
  EXPECT_EQ(ReadGuard(site, "notes/todo.html")->Status, "reverted");
  auto again = resolve(first, "revert");
  EXPECT_EQ(again.http, 404);
  EXPECT_EQ(again.message, "No pending data-loss event");

  // Restore puts the data onto the current page; dismiss accepts the loss.
  Save(cut, full);
  auto restored = resolve(EventID(), "restore");
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(restored.status, "restored");
  EXPECT_NE(base::ReadFile(site + "/notes/todo.html").value().find("Eggs"), std::string::npos);

  Save(cut, full);
  auto dismissed = resolve(EventID(), "dismiss");
  ASSERT_TRUE(dismissed.ok);
  EXPECT_EQ(dismissed.status, "dismissed");
  EXPECT_EQ(base::ReadFile(site + "/notes/todo.html").value(), cut);
  // The loss is accepted: the next save of the cut page raises nothing.
  const size_t before = live->notices.size();
  Save(cut, cut);
  EXPECT_EQ(live->notices.size(), before);
}

TEST_F(ServedGuardTest, RevertReadsOnlyItsOwnRecoverCopy) {
  Save(full, std::nullopt);
  Save(cut, full);
  // A record that names another file is not followed.
  const std::string outside = tmp.path() + "/secret.html";
  ASSERT_TRUE(base::WriteFile(outside, "<p>secret</p>"));
  std::string record = Record();
  const std::string own = site + "/.corvanta/guard/notes/todo.recover.html";
  record.replace(record.find(own), own.size(), outside);
  ASSERT_TRUE(base::WriteFile(site + "/.corvanta/guard/notes/todo.json", record));
  auto reverted = ResolveGuard(site, "notes/todo.html", "", "revert", cut,
                               [&](const std::string& page) { return WriteBack(page); }, live.get());
  ASSERT_TRUE(reverted.ok) << reverted.message;
  EXPECT_EQ(base::ReadFile(site + "/notes/todo.html").value(), full);
}

TEST_F(ServedGuardTest, ALinkedGuardFolderIsNeverWrittenThrough) {
  const std::string out = tmp.path() + "/out";
  ASSERT_TRUE(base::MkdirAll(out, 0755));
  ASSERT_TRUE(base::WriteFile(out + "/config.json", "{\"keep\":true}"));
  ASSERT_TRUE(base::MkdirAll(site + "/.corvanta", 0755));
  ASSERT_TRUE(base::Symlink(out, site + "/.corvanta/guard"));
  const std::string before = served::testing::TreeState(out);
  commits::CommitRequest req;
  req.Kind = "browser-save";
  req.Name = "config.html";
  req.Text = true;
  for (const auto& [page, prev] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {full, std::nullopt}, {cut, full}}) {
    req.Bytes = page;
    req.DataLossPrev = prev;
    auto res = host->Commit(&req);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->Outcome, "committed");
  }
  EXPECT_EQ(served::testing::TreeState(out), before);
  EXPECT_FALSE(ResolveGuardPath(site, "config.html"));
  EXPECT_FALSE(RecoverHTMLPath(site, "config.html"));
}

TEST_F(ServedGuardTest, OutsideEditsAreJudgedOncePerContent) {
  Save(full, std::nullopt);
  const std::string name = "notes/todo.html";
  const std::string seen_full = ReadGuard(site, name).value().LastSeenHash;
  EXPECT_EQ(seen_full, GuardSHA256(full));

  // Bytes the program is writing itself are passed over.
  MarkPending(site, name, cut);
  CatchUpOutsideEdit(site, name, cut, live.get());
  EXPECT_EQ(ReadGuard(site, name).value().LastSeenHash, seen_full);

  NoteSeen(site, name, full);  // the program's write is done
  const std::string edited = ListPage("Groceries", {"Milk", "Bread", "Eggs", "Tea"});
  CatchUpOutsideEdit(site, name, edited, live.get());
  EXPECT_EQ(ReadGuard(site, name).value().LastSeenHash, GuardSHA256(edited));
  const std::string record = Record();
  clock_ms += 5000;
  CatchUpOutsideEdit(site, name, edited, live.get());
  EXPECT_EQ(Record(), record);
}

TEST_F(ServedGuardTest, ReadingTheEventClearsItOnceTheDataIsBack) {
  Save(full, std::nullopt);
  Save(cut, full);
  const std::string id = EventID();
  auto open = GetGuardEvent(site, "notes/todo.html", cut, live.get());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->ID, id);
  EXPECT_TRUE(open->CanRevert);
  EXPECT_TRUE(open->Restorable);
  EXPECT_EQ(open->Summary.RemovedItems, 2);

  EXPECT_FALSE(GetGuardEvent(site, "notes/todo.html", full, live.get()));
  EXPECT_FALSE(ReadGuard(site, "notes/todo.html").value().Pending);
  EXPECT_EQ(ReadGuard(site, "notes/todo.html").value().Status, "restored");
  EXPECT_EQ(live->notices.back().action, "resolved");
}

// The record's file replaced by the same bytes under a new inode, so the
// next read decodes it as a fresh process would.
void Reload(const std::string& path) {
  const std::string text = base::ReadFile(path).value_or("");
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(base::WriteFile(path + ".copy", text, 0644));
  ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
}

TEST_F(ServedGuardTest, ALargeBaselineIsNamedByTheVersionOfItsPage) {
  const std::string big = ListPage("Groceries", GuardItems(600));
  Save(big, std::nullopt);
  const std::string record = Record();
  const std::string versions = site + "/.corvanta/versions/notes/todo";
  std::string name;
  for (const auto& v : served::ListVersions(versions)) name = v.Name;  // the one version
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(record.starts_with(R"({"baseline":{"data":null,"hash":")")) << record.substr(0, 200);
  EXPECT_NE(record.find(R"(,"version":")" + name + R"("},"uiWorkPending":)"), std::string::npos) << record;
  EXPECT_LT(record.size(), 1024u);

  // Read as a new process would: the data is made again from that version.
  const std::string path = site + "/.corvanta/guard/notes/todo.json";
  Reload(path);
  const auto made = NewGuardBaseline(dataguard::IslandExtractor().Extract(big).value(), 0);
  ASSERT_TRUE(made);
  auto rec = ReadGuard(site, "notes/todo.html");
  ASSERT_TRUE(rec && rec->Base) << (rec ? "no baseline" : rec.error().message());
  EXPECT_EQ(rec->Base->Hash, made->Hash);
  EXPECT_EQ(rec->Base->Data, made->Data);
  EXPECT_EQ(rec->Base->Version, name);

  // A version that no longer gives the recorded baseline, or a name that is
  // not a version's, leaves the record without one (the rest is kept).
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const std::string version_bytes = base::ReadFile(versions + "/" + name).value();
  const std::vector<Case> cases = {
      {"changed version", [&] { ASSERT_TRUE(base::WriteFile(versions + "/" + name, ListPage("G", GuardItems(600, "x")))); }},
      {"missing version", [&] { ASSERT_EQ(::unlink((versions + "/" + name).c_str()), 0); }},
      {"climbing name",
       [&] {
         std::string text = record;
         text.replace(text.find(name), name.size(), "../../../../notes/todo.html");
         ASSERT_TRUE(base::WriteFile(path, text));
       }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteFile(path, record));
    ASSERT_TRUE(base::WriteFile(versions + "/" + name, version_bytes));
    c.spoil();
    Reload(path);
    auto spoiled = ReadGuard(site, "notes/todo.html");
    ASSERT_TRUE(spoiled) << c.what;
    EXPECT_FALSE(spoiled->Base) << c.what;
    EXPECT_EQ(spoiled->Status, "none") << c.what;
  }
}

TEST_F(ServedGuardTest, ABaselineNamedByItsVersionStillRaisesAfterARestart) {
  const std::string big = ListPage("Groceries", GuardItems(600));
  const std::string cut_big = ListPage("Groceries", GuardItems(3));
  Save(big, std::nullopt);
  ASSERT_NE(Record().find(R"(,"version":")"), std::string::npos);
  // The same folder under another path: nothing this process remembers of
  // the first applies to it.
  const std::string moved = tmp.path() + "/moved";
  std::error_code ec;
  std::filesystem::copy(site, moved, std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  served::ConsentPolicy policy;
  policy.trust.home = tmp.path();
  commits::CommitHost other(moved, "guard-root-moved-" + std::to_string(++serial),
                            std::make_shared<served::ConsentRegistry>(moved, policy), std::make_shared<GuardHooks>(live),
                            nullptr);
  commits::CommitRequest req;
  req.Kind = "browser-save";
  req.Name = "notes/todo.html";
  req.Bytes = cut_big;
  req.Text = true;
  req.DataLossPrev = big;
  auto res = other.Commit(&req);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(live->notices.size(), 1u);
  EXPECT_EQ(live->notices[0].message, "Saved data overwritten");
  EXPECT_NE(live->notices[0].data.find(R"("removedItems":597)"), std::string::npos) << live->notices[0].data.substr(0, 300);
  auto rec = ReadGuard(moved, "notes/todo.html");
  ASSERT_TRUE(rec && rec->Pending);
  const auto made = NewGuardBaseline(dataguard::IslandExtractor().Extract(big).value(), 0);
  EXPECT_EQ(rec->Pending->RecoverableData, made->Data);
}

TEST_F(ServedGuardTest, AnEventFromABaselineNamedByItsVersionHoldsItsData) {
  SavesWithTheBaselineNamedByItsVersion();
}

// Where no thread can be started a save's side tasks run on its own thread,
// among them the one keeping the new bytes' version beside the page's:
// it leaves the naming of that version to the save instead of waiting for
// the save to place the page.
TEST_F(ServedGuardTest, SavesWithoutSideThreadsKeepTheirVersionsToo) {
  struct OnCaller {
    OnCaller() { base::RunBesideOnCallerForTest(true); }
    ~OnCaller() { base::RunBesideOnCallerForTest(false); }
  } on_caller;
  SavesWithTheBaselineNamedByItsVersion();
}

TEST(GuardRecords, PathsAndKeyOrder) {
  base::ScopedTempDir tmp;
  EXPECT_EQ(ResolveGuardPath(tmp.path(), "notes/Todo.HTML").value(), tmp.path() + "/.corvanta/guard/notes/Todo.json");
  EXPECT_EQ(RecoverHTMLPath(tmp.path(), "notes/Todo.HTML").value(),
            tmp.path() + "/.corvanta/guard/notes/Todo.recover.html");
  EXPECT_FALSE(ResolveGuardPath(tmp.path(), "../../../elsewhere.html"));

  GuardRecord r;
  r.Status = "none";
  EXPECT_EQ(EncodeRecord(r, ""), R"({"baseline":null,"uiWorkPending":false,"event":null,"status":"none"})");
  dataguard::Baseline b;
  b.Data = R"({"b":1,"a":{"z":1,"y":2}})";
  b.Hash = "h";
  b.At = 5;
  r.Base = b;
  r.LastSeenHash = "d";
  const std::string text = EncodeRecord(r, "");
  EXPECT_EQ(text,
            R"({"baseline":{"data":{"b":1,"a":{"z":1,"y":2}},"hash":"h","at":5},"uiWorkPending":false,"event":null,"status":"none","lastSeen":"d"})");
  auto back = DecodeRecord(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(EncodeRecord(*back, ""), text);
  EXPECT_FALSE(DecodeRecord("[1]"));

  // A version is named in place of the data only when the data is large.
  r.Base->Version = "2026-01-02-03-04-05-000+0000.html";
  EXPECT_EQ(EncodeRecord(r, ""), text);
  r.Base->Data = R"({"api":{"s":")" + std::string(kInlineBaselineBytes, 'a') + "\"}}";
  const std::string named = EncodeRecord(r, "");
  EXPECT_EQ(named,
            R"({"baseline":{"data":null,"hash":"h","at":5,"version":"2026-01-02-03-04-05-000+0000.html"},"uiWorkPending":false,"event":null,"status":"none","lastSeen":"d"})");
  auto named_back = DecodeRecord(named);
  ASSERT_TRUE(named_back && named_back->Base);
  EXPECT_EQ(named_back->Base->Version, "2026-01-02-03-04-05-000+0000.html");
  EXPECT_EQ(named_back->Base->Data, "");
}

TEST(GuardRecords, UnstampedDigestIsStampedAtTheFirstRecordedBaseline) {
  base::ScopedTempDir tmp;
  const std::string page = ListPage("x", {"a"});
  NoteSeen(tmp.path(), "p.html", page);  // no record yet: parked
  GuardRecord r;
  r.Base = NewGuardBaseline(std::nullopt, 1);
  EXPECT_FALSE(r.Base);
  r.Base = dataguard::Baseline{R"({"api":{}})", "h", 1};
  WithGuardLock(GuardKey(tmp.path(), "p.html"), [&] { ASSERT_TRUE(WriteGuard(tmp.path(), "p.html", r)); });
  EXPECT_EQ(ReadGuard(tmp.path(), "p.html").value().LastSeenHash, GuardSHA256(page));
}

// A record stored again with the same text leaves its file alone; a record
// that changes, or a file changed outside, is written.
TEST(GuardRecords, AnUnchangedRecordIsNotWrittenAgain) {
  base::ScopedTempDir tmp;
  const std::string key = GuardKey(tmp.path(), "p.html");
  const std::string path = ResolveGuardPath(tmp.path(), "p.html").value();
  auto inode = [&]() -> ino_t {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  GuardRecord r;
  r.UIWorkPending = false;
  WithGuardLock(key, [&] { ASSERT_TRUE(WriteGuard(tmp.path(), "p.html", r)); });
  const auto first = inode();
  ASSERT_NE(first, 0u);
  WithGuardLock(key, [&] { ASSERT_TRUE(WriteGuard(tmp.path(), "p.html", r)); });
  EXPECT_EQ(inode(), first) << "the same text is not written again";
  r.UIWorkPending = true;
  WithGuardLock(key, [&] { ASSERT_TRUE(WriteGuard(tmp.path(), "p.html", r)); });
  const auto second = inode();
  EXPECT_NE(second, first) << "a changed record is written";
  EXPECT_TRUE(ReadGuard(tmp.path(), "p.html").value().UIWorkPending);
  // Same size, other bytes: the file is compared, not only measured.
  const std::string text = base::ReadFile(path).value();
  std::string other = text;
  other[other.find("true")] = 'T';
  ASSERT_TRUE(base::WriteFile(path, other));
  WithGuardLock(key, [&] { ASSERT_TRUE(WriteGuard(tmp.path(), "p.html", r)); });
  EXPECT_EQ(base::ReadFile(path).value(), text);
}

}  // namespace
}  // namespace fernwick::servedguard
