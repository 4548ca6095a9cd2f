// The snapshot's QML values: the same as its JSON form for every sample
// snapshot, and what a change keeps of the last values.
#include "app/screens/model/snapshot_face.h"

#include <QJSEngine>

#include <gtest/gtest.h>

#include "app/model/raw_values.h"
#include "app/sample/sample_data.h"
#include "app/screens/model/snapshot_values.h"
#include "lib/json/writer.h"

namespace fernwick::app::screens {
namespace {

using model::HostSnapshot;
namespace Sample = sample::SampleData;

std::string sorted(const json::Value& v) {
  json::WriteOptions o = json::GoNoHtmlOptions();
  o.key_order = json::KeyOrder::kSorted;
  return *json::Write(v, o);
}

TEST(SnapshotFace, HoldsTheSnapshotsJsonForEverySample) {
  QJSEngine engine;
  SnapshotFace face(engine);
  const HostSnapshot* before = nullptr;
  for (const HostSnapshot* s : {&Sample::fiveDocuments(), &Sample::trustedFolder(), &Sample::servedFolder(),
                                &Sample::syncedWithTeams(), &Sample::localUser(), &Sample::fiveDocuments()}) {
    auto back = jsonValue(face.make(*s, before));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(sorted(*back), sorted(s->ToJSON()));
    before = s;
  }
}

TEST(SnapshotFace, AChangeKeepsTheValuesOfWhatDidNotChange) {
  QJSEngine engine;
  SnapshotFace face(engine);
  const HostSnapshot s0 = Sample::syncedWithTeams();
  ASSERT_GE(s0.folders.size(), 2u);
  ASSERT_FALSE(s0.documents.empty());
  const QJSValue first = face.make(s0, nullptr);
  // Read while it is the present snapshot, as a screen reads it.
  const QJSValue f1 = first.property("folders"), d1 = first.property("documents");
  HostSnapshot s = s0;
  s.folders[1].name = "Renamed";
  s.rev += 1;
  const QJSValue second = face.make(s, &s0);
  const QJSValue f2 = second.property("folders");
  EXPECT_FALSE(f1.strictlyEquals(f2));
  EXPECT_TRUE(f1.property(0).strictlyEquals(f2.property(0)));
  EXPECT_FALSE(f1.property(1).strictlyEquals(f2.property(1)));
  EXPECT_EQ(f2.property(1).property("name").toString(), "Renamed");
  EXPECT_EQ(f1.property(1).property("name").toString(), QString::fromStdString(Sample::syncedWithTeams().folders[1].name));
  EXPECT_TRUE(d1.strictlyEquals(second.property("documents")));
  // A list first read from a snapshot after a newer one came is the newer's.
  EXPECT_EQ(first.property("waiting").property("length").toInt(), static_cast<int>(s.waiting.size()));
  EXPECT_EQ(second.property("rev").toInt(), s.rev);
  // A shorter list drops its tail; a longer one adds new values.
  HostSnapshot shorter = s;
  shorter.folders.pop_back();
  const QJSValue third = face.make(shorter, &s);
  EXPECT_EQ(third.property("folders").property("length").toInt(), static_cast<int>(shorter.folders.size()));
  auto back = jsonValue(third);
  ASSERT_TRUE(back);
  EXPECT_EQ(sorted(*back), sorted(shorter.ToJSON()));
  const QJSValue f3 = third.property("folders");
  EXPECT_TRUE(f2.property(0).strictlyEquals(f3.property(0)));
  // Without the snapshot before, every record is made anew, and still
  // reads as the snapshot.
  const QJSValue fourth = face.make(shorter, nullptr);
  const QJSValue f4 = fourth.property("folders");
  EXPECT_FALSE(f3.property(0).strictlyEquals(f4.property(0)));
  back = jsonValue(fourth);
  ASSERT_TRUE(back);
  EXPECT_EQ(sorted(*back), sorted(shorter.ToJSON()));
}

// What a screen may pass as an action's arguments.
TEST(ScreenValues, JsonFromQmlValues) {
  QJSEngine engine;
  struct Case {
    const char* script;
    const char* json;  // empty: refused
  };
  const Case cases[] = {
      {"({id: 'f1', on: true, n: 3, ids: ['a', 'b'], none: null})",
       R"({"id":"f1","ids":["a","b"],"n":3,"none":null,"on":true})"},
      {"({x: 1.5})", R"({"x":1.5})"},
      {"({x: 0/0})", ""},
      {"({f: function() {}})", ""},
      {"({x: undefined})", ""},
      {"(function() { let v = {}; for (let i = 0; i < 100; ++i) v = {v: v}; return v })()", ""},
  };
  for (const Case& c : cases) {
    auto v = jsonValue(engine.evaluate(c.script));
    if (!*c.json) {
      EXPECT_FALSE(v) << c.script;
      continue;
    }
    ASSERT_TRUE(v) << c.script << ": " << v.error().message();
    EXPECT_EQ(sorted(*v), c.json) << c.script;
  }
}

}  // namespace
}  // namespace fernwick::app::screens
