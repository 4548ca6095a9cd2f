// Values made with kept keys read as the JSON they were made of, in its
// order, whatever came before them.
#include "app/screens/model/object_maker.h"

#include <QJSEngine>

#include <gtest/gtest.h>

#include "app/screens/model/snapshot_values.h"
#include "lib/json/reader.h"

namespace fernwick::app::screens {
namespace {

json::Value Read(const char* text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value(nullptr);
}

TEST(ObjectMaker, MakesTheValueOfTheJsonInItsOrderWhateverShapesCameBefore) {
  QJSEngine engine;
  ObjectMaker maker(engine);
  // Each in turn, twice over, so that the second time every set of keys
  // is one kept; shapes that share a first key or differ only in order.
  const char* kCases[] = {
      R"({"a":1,"b":"two","c":null,"d":true})",
      R"({"b":"two","a":1})",
      R"({"a":[{"x":1},{"x":2,"y":[]}],"b":{}})",
      R"({"a":1,"b":"two","c":null})",
      R"({"ab":1,"c":2})",
      R"({"a":1,"bc":2})",
      R"([{"id":"1","name":"Notes"},{"id":"2","name":"Notes \u00b7 2"},{}])",
      R"({})",
      R"("plain")",
  };
  for (int round = 0; round < 2; ++round)
    for (const char* text : kCases) {
      const json::Value want = Read(text);
      auto got = jsonValue(maker.value(want));
      ASSERT_TRUE(got) << text;
      EXPECT_EQ(*got, want) << text << " (round " << round << ")";
    }
}

TEST(ObjectMaker, ReadsAnObjectsValuesUnderTheKeysOfAShape) {
  QJSEngine engine;
  ObjectMaker maker(engine);
  const QJSValue made = maker.value(Read(R"({"a":1,"b":"two","c":[3]})"));
  const QJSValue values = maker.valuesOf(made, Read(R"({"c":0,"z":0,"a":0})").object());
  ASSERT_TRUE(values.isArray());
  EXPECT_EQ(values.property(QStringLiteral("length")).toInt(), 3);
  EXPECT_TRUE(values.property(0).strictlyEquals(made.property(QStringLiteral("c"))));  // the same array
  EXPECT_TRUE(values.property(1).isUndefined());
  EXPECT_EQ(values.property(2).toInt(), 1);
  // An object of a shape from those values.
  auto back = jsonValue(maker.object(Read(R"({"x":0,"y":0})").object(), maker.value(Read(R"([true,"y"])"))));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Read(R"({"x":true,"y":"y"})"));
}

}  // namespace
}  // namespace fernwick::app::screens
