// The QML face of the app model over the sample host and a scripted host,
// on a loop whose clock moves only when the test moves it: bindings that
// follow the snapshot, the note's six seconds, the permission map, the
// actions a screen sends by type, route and sheet, and two windows over one
// model.
#include "app/screens/model/model_object.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"
#include "app/model/snapshot_testing.h"
#include "app/preview/sample_host.h"
#include "app/sample/sample_data.h"

Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)

namespace fernwick::app::screens {
namespace {

using appmodel::AppModel;
using appmodel::testing::ModelRig;
using hostwire::HostAction;
using model::Persona;

// A QML object over a Model, for the bindings a screen would make.
struct Bound {
  Bound(QQmlEngine& engine, ModelObject& model, const char* body) {
    QQmlComponent c(&engine);
    c.setData(QByteArray("import QtQml\nQtObject {\n property var model\n") + body + "\n}", QUrl("file:///t.qml"));
    object.reset(c.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(&model)}}));
    if (!object) ADD_FAILURE() << c.errorString().toStdString();
  }
  QVariant get(const char* name) const { return object ? object->property(name) : QVariant(); }
  std::unique_ptr<QObject> object;
};

struct SampleRig {
  explicit SampleRig(Persona p = Persona::fiveDocuments) : host(std::make_shared<preview::SampleHost>(loop, p)) {
    model = AppModel::Make(loop, host, host->current());
  }
  void drain() {
    while (loop.RunDue() > 0) {
    }
  }
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<preview::SampleHost> host;
  std::shared_ptr<AppModel> model;
  QQmlEngine engine;
};

TEST(ModelObject, ABindingOnTheDocumentsFollowsThePersona) {
  SampleRig rig;
  ModelObject face(rig.model, rig.engine);
  Bound b(rig.engine, face, " property int documents: model.snapshot.documents.length\n"
                            " property bool sample: model.isSample");
  const int five = static_cast<int>(rig.host->current().documents.size());
  ASSERT_GT(five, 0);
  EXPECT_EQ(b.get("documents").toInt(), five);
  EXPECT_TRUE(b.get("sample").toBool());
  rig.host->pretend(Persona::newPerson);
  EXPECT_EQ(b.get("documents").toInt(), static_cast<int>(rig.host->current().documents.size()));
  EXPECT_NE(b.get("documents").toInt(), five);
  rig.host->pretend(Persona::fiveDocuments);
  EXPECT_EQ(b.get("documents").toInt(), five);
}

// Each snapshot the host sends is compared with the one before it: a folder
// as it was keeps its QML value, a renamed one reads anew, over three
// snapshots in a row and a list first read after the second.
TEST(ModelObject, AListKeepsTheValuesOfTheRecordsAsBefore) {
  ModelRig rig;
  QQmlEngine engine;
  model::HostSnapshot s;
  s.folders = {model::testing::FolderOf("a", "A"), model::testing::FolderOf("b", "B")};
  rig.host->push(s);
  ModelObject face(rig.model, engine);
  const QJSValue f1 = face.snapshot().property("folders");
  s.folders[1].name = "B2";
  rig.host->push(s);
  s.folders[1].name = "B3";
  rig.host->push(s);
  const QJSValue f3 = face.snapshot().property("folders");
  EXPECT_TRUE(f1.property(0).strictlyEquals(f3.property(0)));
  EXPECT_EQ(f3.property(1).property("name").toString(), "B3");
  EXPECT_EQ(f1.property(1).property("name").toString(), "B");
  s.folders[0].name = "A2";
  rig.host->push(s);
  const QJSValue f4 = face.snapshot().property("folders");
  EXPECT_EQ(f4.property(0).property("name").toString(), "A2");
  EXPECT_TRUE(f3.property(1).strictlyEquals(f4.property(1)));
}

TEST(ModelObject, ANoteIsGoneAtSixSeconds) {
  SampleRig rig;
  ModelObject face(rig.model, rig.engine);
  Bound b(rig.engine, face, " property var note: model.note");
  EXPECT_TRUE(b.get("note").isNull());
  face.say("x");
  EXPECT_EQ(b.get("note").toString(), "x");
  rig.loop.Advance(rig.clock, loop::Seconds(5.9));
  EXPECT_EQ(b.get("note").toString(), "x");
  rig.loop.Advance(rig.clock, loop::Seconds(0.1));
  EXPECT_TRUE(b.get("note").isNull());
}

TEST(ModelObject, CanReadsThePermissionMap) {
  ModelRig rig;
  QQmlEngine engine;
  ModelObject face(rig.model, engine);
  EXPECT_TRUE(face.can("request.answer"));  // the map lacks it
  model::HostSnapshot s;
  s.host.can = {{"app.install", false}, {"request.answer", true}};
  rig.host->push(s);
  EXPECT_FALSE(face.can("app.install"));
  EXPECT_TRUE(face.can("request.answer"));
  EXPECT_TRUE(face.can("folder.merge"));
}

TEST(ModelObject, SendsActionsByTypeAndNothingForABadOne) {
  ModelRig rig;
  QQmlEngine engine;
  ModelObject face(rig.model, engine);
  Bound b(engine, face,
          " function go(type, args) { return model.send(type, args) }\n"
          " function ask(type, args) { return model.submit(type, args, (r) => answer = r) }\n"
          " property var answer: null");
  auto call = [&](const char* fn, const char* type, QVariant args) {
    QVariant out;
    QMetaObject::invokeMethod(b.object.get(), fn, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, QString(type)),
                              Q_ARG(QVariant, args));
    return out.toBool();
  };
  const QVariantMap dark{{"key", "appearance"}, {"value", "dark"}};
  struct Bad {
    const char* type;
    QVariant args;
  };
  for (const Bad& bad : {Bad{"prefs.nope", dark}, Bad{"prefs.set", QVariantMap{{"key", "appearance"}}},
                         Bad{"prefs.set", QVariantMap{{"key", "appearance"}, {"value", "mauve"}}},
                         Bad{"folder.merge", QVariant(QStringLiteral("f1"))}}) {
    EXPECT_FALSE(call("go", bad.type, bad.args)) << bad.type;
    EXPECT_FALSE(call("ask", bad.type, bad.args)) << bad.type;
  }
  rig.drain();
  EXPECT_TRUE(rig.host->performed.empty());

  EXPECT_TRUE(call("go", "prefs.set", dark));
  rig.drain();
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed[0], (HostAction{HostAction::setAppearance{model::Appearance::dark}}));
  EXPECT_EQ(*hostwire::body("A1", *hostwire::wire(rig.host->performed[0])),
            R"({"args":{"key":"appearance","value":"dark"},"id":"A1","type":"prefs.set"})");

  rig.host->answer({hostwire::HostOutcome::done{}});
  EXPECT_TRUE(call("ask", "folder.merge", QVariantMap{{"id", "f2"}}));
  rig.drain();
  ASSERT_EQ(rig.host->waiting.size(), 1u);
  hostwire::HostRefusal no{.code = "not-served", .text = "It is not served."};
  rig.host->answer({hostwire::HostOutcome::refused{no}});
  rig.drain();
  const QJSValue answer = b.object->property("answer").value<QJSValue>();
  EXPECT_EQ(answer.property("refused").property("code").toString(), "not-served");
  EXPECT_EQ(answer.property("refused").property("text").toString(), "It is not served.");
}

TEST(ModelObject, RouteAndSheetAsScreensWriteThem) {
  ModelRig rig;
  QQmlEngine engine;
  ModelObject face(rig.model, engine);
  Bound b(engine, face, " property string pane: model.route.pane ? model.route.pane._0 : ''\n property var sheet: model.sheet");
  face.setRoute(engine.toScriptValue(QVariantMap{{"pane", QVariantMap{{"_0", "sync"}}}}));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::sync));
  EXPECT_EQ(b.get("pane").toString(), "sync");
  face.setRoute(engine.toScriptValue(QVariantMap{{"pane", QVariantMap{{"_0", "nowhere"}}}}));
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::pane(model::SettingsPane::sync));

  face.setSheet(engine.toScriptValue(QVariantMap{{"case", "merge"}, {"childID", "f2"}}));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::merge("f2"));
  EXPECT_EQ(b.get("sheet").value<QJSValue>().property("id").toString(), "merge.f2");
  face.setSheet(engine.toScriptValue(QVariantMap{{"case", "merge"}}));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::merge("f2"));
  face.setSheet(QJSValue(QJSValue::NullValue));
  EXPECT_FALSE(rig.model->sheet());
  EXPECT_TRUE(b.get("sheet").isNull());
}

// Two windows over one model: both see a snapshot change; dropping one
// stops only its own updates.
TEST(ModelObject, TwoOverOneModelAndOneDropped) {
  ModelRig rig;
  QQmlEngine engine;
  auto first = std::make_unique<ModelObject>(rig.model, engine);
  ModelObject second(rig.model, engine);
  int firstHeard = 0, secondHeard = 0;
  QObject::connect(first.get(), &ModelObject::snapshotChanged, [&] { ++firstHeard; });
  QObject::connect(&second, &ModelObject::snapshotChanged, [&] { ++secondHeard; });
  Bound b(engine, second, " property int rev: model.snapshot.rev");
  rig.host->push(model::testing::SnapshotAtRev(7));
  EXPECT_EQ(firstHeard, 1);
  EXPECT_EQ(secondHeard, 1);
  EXPECT_EQ(first->snapshot().property("rev").toInt(), 7);
  EXPECT_EQ(b.get("rev").toInt(), 7);
  const size_t listeners = rig.model->onChange.size();
  first.reset();
  EXPECT_EQ(rig.model->onChange.size(), listeners - 1);
  rig.host->push(model::testing::SnapshotAtRev(8));
  EXPECT_EQ(secondHeard, 2);
  EXPECT_EQ(b.get("rev").toInt(), 8);
}

}  // namespace
}  // namespace fernwick::app::screens

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
