#include <gtest/gtest.h>

#include "core/agents/turns/envelope.h"
#include "core/agents/turns/handles.h"
#include "core/agents/turns/manager.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::agentturns {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFile = "/docs/page.html";

class ManagerTest : public ::testing::Test {
 protected:
  ActiveTurn Turn(const std::string& id, const std::string& file = kFile) {
    ActiveTurn t;
    t.turn_id = id;
    t.file = file;
    t.target_label = "Claude Code";
    t.kind = "claude";
    t.started = clock_.Now();
    t.before_version = "v1";
    t.on_status = [this](const std::string& s) { statuses_.push_back(s); };
    t.cancel = [this] { ++cancels_; };
    return t;
  }
  base::FakeClock clock_;
  base::ScopedTempDir config_;
  Manager m_{config_.path(), &clock_, false};
  std::vector<std::string> statuses_;
  int cancels_ = 0;
};

TEST_F(ManagerTest, WritesAtZeroTenAndTwentyCompleteAtFortyFive) {
  ActiveTurn t = Turn("turn_000000000000000000000001");
  auto done = std::make_shared<base::Chan<Completion>>(1);
  t.done = done;
  ASSERT_TRUE(m_.Start(t));
  m_.NotifyFileUpdated(kFile, kSourceLane);
  clock_.Advance(10s);
  m_.NotifyFileUpdated(kFile, kSourceLane);
  clock_.Advance(10s);
  m_.NotifyFileUpdated(kFile, kSourceWatcher);
  clock_.Advance(24s);  // 44 s
  m_.FireDue();
  EXPECT_FALSE(done->TryRecv());
  clock_.Advance(1s);  // 45 s
  m_.FireDue();
  auto c = done->TryRecv();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->source, kSourceWatcher);
  EXPECT_EQ(statuses_, std::vector<std::string>{"Editing in Claude Code"});  // once
  // Completed but not removed: the file still has its turn.
  EXPECT_FALSE(m_.Start(Turn("turn_000000000000000000000002")));
  EXPECT_EQ(m_.Running().size(), 1u);
}

TEST_F(ManagerTest, SecondTurnOnAFileIsRefused) {
  ASSERT_TRUE(m_.Start(Turn("turn_000000000000000000000001")));
  auto second = m_.Start(Turn("turn_000000000000000000000002"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "agentturns: a turn is already running on this file");
  EXPECT_TRUE(m_.Start(Turn("turn_000000000000000000000003", "/docs/other.html")));
  EXPECT_FALSE(m_.Start(Turn("", kFile)));
}

TEST_F(ManagerTest, DoneReportCompletesAtOnceAndReportsOutliveTheTurnForAnHour) {
  const std::string id = "turn_000000000000000000000001";
  ActiveTurn t = Turn(id);
  auto done = std::make_shared<base::Chan<Completion>>(1);
  t.done = done;
  ASSERT_TRUE(m_.Start(t));
  EXPECT_TRUE(m_.ReportDone(id, std::string(250, 'n')));
  auto c = done->TryRecv();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->source, kSourceDone);
  EXPECT_EQ(c->note, std::string(200, 'n'));
  EXPECT_TRUE(m_.ReportDone(id, "again"));
  EXPECT_FALSE(done->TryRecv());
  m_.Complete(id, "v1", "\"e2\"");
  clock_.Advance(59min);
  EXPECT_TRUE(m_.ReportStatus(id, "late"));
  clock_.Advance(2min);
  EXPECT_FALSE(m_.ReportDone(id, "later"));
  EXPECT_FALSE(m_.UndoInfo(kFile, id));  // 61 minutes: gone
}

TEST_F(ManagerTest, ReportsOfDroppedOrUnknownTurns) {
  const std::string id = "turn_000000000000000000000001";
  ActiveTurn t = Turn(id);
  t.on_status = nullptr;
  ASSERT_TRUE(m_.Start(t));
  EXPECT_FALSE(m_.ReportStatus(id, "x"));  // nobody to tell
  EXPECT_TRUE(m_.Cancel(id));
  EXPECT_EQ(cancels_, 1);
  m_.Finish(id);
  EXPECT_FALSE(m_.ReportDone(id, ""));
  EXPECT_FALSE(m_.Cancel(id));
  EXPECT_FALSE(m_.ReportStatus("turn_ffffffffffffffffffffffff", "x"));
}

TEST_F(ManagerTest, TabSavesBeforeAndAfterTheAgentWrites) {
  const std::string id = "turn_000000000000000000000001";
  ASSERT_TRUE(m_.Start(Turn(id)));
  m_.NoteTabSave(kFile, "first");
  m_.NoteTabSave(kFile, "second");
  EXPECT_EQ(m_.Tab(id).pending, "second");
  m_.NotifyFileUpdated(kFile, kSourceLane);
  m_.NoteTabSave(kFile, "third");
  TabState s = m_.Tab(id);
  EXPECT_EQ(s.pending, "second");
  EXPECT_TRUE(s.edited_after_agent);
  EXPECT_TRUE(s.agent_wrote);
}

TEST_F(ManagerTest, UndoRecordsAreKeptPerFileUpTo256) {
  for (int i = 0; i < 257; ++i) {
    std::string id = fmt::format("turn_{:024x}", i + 1);
    std::string file = fmt::format("/docs/{}.html", i);
    ASSERT_TRUE(m_.Start(Turn(id, file)));
    m_.Complete(id, "v", "\"e\"");
  }
  EXPECT_FALSE(m_.UndoInfo("/docs/0.html", fmt::format("turn_{:024x}", 1)));
  auto kept = m_.UndoInfo("/docs/1.html", fmt::format("turn_{:024x}", 2));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->before_version, "v");
  EXPECT_FALSE(m_.UndoInfo("/docs/9.html", fmt::format("turn_{:024x}", 2)));  // another file
}

TEST_F(ManagerTest, CompleteRemovesTheTurnFilesAndFinishLeavesThem) {
  Envelope e{.turn_id = "turn_000000000000000000000001", .file = kFile, .instruction = "x"};
  auto files = WriteEnvelope(config_.path(), "<p>t</p>", e);
  ASSERT_TRUE(files);
  ASSERT_TRUE(m_.Start(Turn(e.turn_id)));
  m_.Finish(e.turn_id);
  EXPECT_TRUE(base::Exists(files->envelope));
  m_.Complete(e.turn_id, "", "");
  EXPECT_FALSE(base::Exists(files->envelope));
  EXPECT_FALSE(base::Exists(files->target));
}

TEST(ManagerWatchTest, SettleWindowCompletesOnTheManagersOwnThread) {
  Manager m("", nullptr, true);
  m.SetSettleWindow(20ms);
  ActiveTurn t{.turn_id = "turn_000000000000000000000001", .file = kFile};
  auto done = std::make_shared<base::Chan<Completion>>(1);
  t.done = done;
  ASSERT_TRUE(m.Start(t));
  m.NotifyFileUpdated(kFile, kSourceLane);
  auto c = done->Recv();  // no bound: a window that never fires hangs here
  ASSERT_TRUE(c);
  EXPECT_EQ(c->source, kSourceLane);
}

TEST(EnvelopeTest, WritesPrivateFilesLeavingEmptyKeysOut) {
  base::ScopedTempDir config;
  Envelope bare{.turn_id = "turn_000000000000000000000001", .file = "/d/a.html", .agent_lane_doc_id = "p_x",
                .operation_id = "session-turn:turn_000000000000000000000001", .instruction = "make <b> & bold",
                .created_at = "2026-01-02T03:04:05Z"};
  auto files = WriteEnvelope(config.path(), "", bare);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->target, "");
  EXPECT_EQ(base::Stat(files->envelope)->perm(), 0600u);
  EXPECT_EQ(base::Stat(TurnsDir(config.path()))->perm(), 0700u);
  EXPECT_EQ(*base::ReadFile(files->envelope),
            "{\n  \"turnId\": \"turn_000000000000000000000001\",\n  \"file\": \"/d/a.html\",\n"
            "  \"agentLaneDocId\": \"p_x\",\n  \"operationId\": \"session-turn:turn_000000000000000000000001\",\n"
            "  \"instruction\": \"make \\u003cb\\u003e \\u0026 bold\",\n  \"createdAt\": \"2026-01-02T03:04:05Z\"\n}\n");
  EXPECT_EQ(base::ListDir(TurnsDir(config.path()))->size(), 1u);

  Envelope full = bare;
  full.turn_id = "turn_000000000000000000000002";
  full.context_refs = {"a"};
  auto with = WriteEnvelope(config.path(), "<p>x</p>", full);
  ASSERT_TRUE(with);
  EXPECT_EQ(*base::ReadFile(with->target), "<p>x</p>");
  auto v = json::Read(*base::ReadFile(with->envelope));
  EXPECT_EQ(v->object().Find("elementHtmlPath")->string(), with->target);
  EXPECT_TRUE(v->object().Contains("contextRefs"));

  Envelope bad = bare;
  bad.turn_id = "turn_short";
  auto refused = WriteEnvelope(config.path(), "", bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "agentturns: invalid turn id");
}

TEST(HandlesTest, HandlesStayForTheirFileAndListing) {
  sessions::Session a{.kind = "claude", .id = "0a1b2c3d-0000-4000-8000-00000000000a", .name = " A ", .cwd = "/w/proj"};
  sessions::Session b{.kind = "agy", .id = "0a1b2c3d-0000-4000-8000-00000000000b", .cwd = "/"};
  ListResult first = MintHandles("/d//x/../p.html", a, {a, b});
  ASSERT_TRUE(first.bound);
  EXPECT_EQ(first.bound->handle, first.sessions[0].handle);  // the bound one listed too
  EXPECT_EQ(first.bound->label, "A");
  EXPECT_EQ(first.bound->folder, "proj");
  EXPECT_EQ(first.sessions[1].label, "Antigravity");
  EXPECT_EQ(first.sessions[1].folder, "");
  ASSERT_EQ(first.sessions[0].handle.size(), 18u);

  ListResult again = MintHandles("/d/p.html", std::nullopt, {b});
  EXPECT_EQ(again.sessions[0].handle, first.sessions[1].handle);
  EXPECT_FALSE(ResolveHandle("/d/p.html", first.sessions[0].handle));  // a is no longer listed
  auto e = ResolveHandle("/d/p.html", first.sessions[1].handle);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->session_id, b.id);
  EXPECT_FALSE(ResolveHandle("/d/other.html", first.sessions[1].handle));

  sessions::Session long_name{.kind = "claude", .id = a.id, .name = std::string(61, 'x')};
  EXPECT_EQ(LabelFor(long_name), std::string(60, 'x'));
  EXPECT_EQ(*json::Write(ToJson(MintHandles("/d/q.html", std::nullopt, {}))),
            R"({"enabled":true,"bound":null,"sessions":[]})");
}

TEST(HandlesTest, SixtyFiveFilesDropTheFirstTable) {
  sessions::Session a{.kind = "claude", .id = "0a1b2c3d-0000-4000-8000-00000000000a"};
  std::string first = MintHandles("/many/0.html", std::nullopt, {a}).sessions[0].handle;
  for (int i = 1; i < 64; ++i) MintHandles(fmt::format("/many/{}.html", i), std::nullopt, {a});
  EXPECT_TRUE(ResolveHandle("/many/0.html", first));
  MintHandles("/many/64.html", std::nullopt, {a});
  EXPECT_FALSE(ResolveHandle("/many/0.html", first));
}

TEST(TurnIDTest, Forms) {
  std::string id = NewTurnID();
  EXPECT_EQ(id.size(), 29u);
  EXPECT_TRUE(ValidTurnID(id));
  for (const char* bad : {"turn_0123456789abcde", "turn_0123456789ABCDEF", "x_0123456789abcdef", ""}) {
    EXPECT_FALSE(ValidTurnID(bad)) << bad;
  }
  EXPECT_TRUE(ValidTurnID("turn_0123456789abcdef"));
}

}  // namespace
}  // namespace fernwick::agentturns
