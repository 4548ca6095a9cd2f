#include "app/hostclient/stream_state.h"

#include <gtest/gtest.h>

#include "app/coding/failure.h"
#include "app/hostclient/snapshot_testing.h"

namespace fernwick::app::hostclient {
namespace {

using testing::Snapshot;
using testing::SnapshotLine;
using C = HostStreamChange;
using Pane = model::SettingsPane;

C Show(int64_t rev, std::string epoch = "e1") { return {C::show{Snapshot(rev, std::move(epoch))}}; }

struct StreamStateCase {
  const char* name;
  HostStreamState before;
  std::string line;
  std::vector<C> changes;
  HostStreamState after;
};

TEST(HostStreamState, LinesYieldTheirChanges) {
  const HostStreamState fresh;
  const HostStreamState at7{"e1", 7, false};
  const HostStreamState ended7{"e1", 7, true};
  const StreamStateCase cases[] = {
      {"first snapshot at rev 0", fresh, SnapshotLine(0), {Show(0)}, {"e1", 0, false}},
      {"first snapshot at rev 99", fresh, SnapshotLine(99), {Show(99)}, {"e1", 99, false}},
      {"equal rev", at7, SnapshotLine(7), {}, at7},
      {"lower rev", at7, SnapshotLine(6), {}, at7},
      {"higher rev", at7, SnapshotLine(8), {Show(8)}, {"e1", 8, false}},
      {"new epoch at a lower rev", {"e1", 40, true}, SnapshotLine(3, "e2"),
       {{C::newEpoch{"e1", "e2"}}, Show(3, "e2")}, {"e2", 3, false}},
      {"empty epoch held: any rev shows", {"", 9, false}, SnapshotLine(2, ""), {Show(2, "")}, {"", 2, false}},
      {"version 2", at7, SnapshotLine(50, "e9", 2), {{C::unsupported{2}}}, at7},
      {"bye without reason", at7, R"({"type":"bye"})", {{C::ended{""}}}, ended7},
      {"bye with reason", at7, R"({"type":"bye","reason":"quit"})", {{C::ended{"quit"}}}, ended7},
      {"higher rev after bye keeps ended", ended7, SnapshotLine(8), {Show(8)}, {"e1", 8, true}},
      {"ping", at7, R"({"type":"ping","rev":3})", {}, at7},
      {"later type", at7, R"({"type":"later","detail":"x"})", {}, at7},
      {"restart to update", at7, R"({"type":"restartToUpdate"})", {{C::restartToUpdate{}}}, at7},
      {"openSettings ai", fresh, R"({"type":"openSettings","detail":"ai"})", {{C::openSettings{Pane::aiEditing}}},
       fresh},
      {"openSettings AI", fresh, R"({"type":"openSettings","detail":"AI"})", {{C::openSettings{Pane::general}}},
       fresh},
      {"openSettings without detail", fresh, R"({"type":"openSettings","detail":null})",
       {{C::openSettings{Pane::general}}}, fresh},
      {"openSettings sync", fresh, R"({"type":"openSettings","detail":"sync"})", {{C::openSettings{Pane::sync}}},
       fresh},
      {"openURL", fresh, R"({"type":"openURL","detail":"http://a.localhost/"})",
       {{C::openURL{"http://a.localhost/"}}}, fresh},
      {"openURL empty", fresh, R"({"type":"openURL","detail":""})", {}, fresh},
      {"notice bare", fresh, R"({"type":"notice","id":"n1","kind":"keyStopped"})",
       {{C::notice{{"n1", HostNotice::Kind::keyStopped, std::nullopt, "", ""}}}}, fresh},
      {"notice whole", fresh,
       R"({"type":"notice","id":"n2","kind":"conflict","folderID":"f1","name":"a.html","detail":"d"})",
       {{C::notice{{"n2", HostNotice::Kind::conflict, "f1", "a.html", "d"}}}}, fresh},
      {"notice of another kind", fresh, R"({"type":"notice","id":"n3","kind":"Conflict"})", {}, fresh},
      {"notice without id", fresh, R"({"type":"notice","kind":"conflict"})", {}, fresh},
  };
  for (const StreamStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostStreamState s = c.before;
    auto got = s.receive(c.line);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.changes);
    EXPECT_EQ(s, c.after);
  }
}

TEST(HostStreamState, LinesThatAreNoEventFailAndChangeNothing) {
  const HostStreamState at7{"e1", 7, true};
  const std::string snapshotless = R"({"type":"snapshot","rev":8})";
  const std::string lines[] = {"", "{}", "not json", R"({"type":3})", R"([{"type":"ping"}])",
                               R"({"type":"snapshot","snapshot":{"v":1}})", snapshotless,
                               R"({"type":"snapshot","snapshot":null})"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    HostStreamState s = at7;
    auto got = s.receive(line);
    ASSERT_FALSE(got);
    EXPECT_EQ(coding::FailureOf(got.error()).has_value(), true) << got.error().message();
    EXPECT_EQ(s, at7);
  }
  HostStreamState s;
  auto missing = s.receive(snapshotless);
  ASSERT_FALSE(missing);
  EXPECT_EQ(coding::FailureOf(missing.error()), coding::Failure::kDataCorrupted);
  EXPECT_NE(missing.error().message().find(kSnapshotMissing), std::string::npos) << missing.error().message();
}

TEST(HostStreamState, SinceFollowsTheHeldRevision) {
  HostStreamState s;
  EXPECT_EQ(s.since(), 0);
  s.accept(Snapshot(0));
  EXPECT_EQ(s.since(), 0);
  s.accept(Snapshot(57));
  EXPECT_EQ(s.since(), 57);
  // A later version is judged as if it never came.
  EXPECT_EQ(s.accept(Snapshot(90, "e1", 2)), (std::vector<C>{{C::unsupported{2}}}));
  EXPECT_EQ(s.accept(Snapshot(58)), (std::vector<C>{Show(58)}));
}

TEST(HostNotice, EachKindOpensItsPlace) {
  using K = HostNotice::Kind;
  using T = HostNoticeTarget;
  const std::pair<const char*, T> table[] = {
      {"conflict", {T::dashboard{"/needs-you"}}},     {"keyStopped", {T::settings{Pane::sync}}},
      {"addedToTeam", {T::settings{Pane::folders}}}, {"scriptsNotFixed", {T::settings{Pane::apps}}},
      {"newAppFailed", {T::settings{Pane::aiEditing}}}, {"appFirstCommandAfterEdit", {T::settings{Pane::apps}}},
  };
  for (const auto& [raw, target] : table) {
    SCOPED_TRACE(raw);
    auto kind = NoticeKind(raw);
    ASSERT_TRUE(kind);
    EXPECT_EQ((HostNotice{"n", *kind, std::nullopt, "", ""}.opens()), target);
  }
  EXPECT_FALSE(NoticeKind("keystopped"));
  (void)K::conflict;
}

}  // namespace
}  // namespace fernwick::app::hostclient
