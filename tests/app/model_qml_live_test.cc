// The QML face of the app model over the relay and the core built in this
// tree, the test playing the app's entry: a screen's binding on the
// snapshot, an action a screen sends by its type reaching the core, and a
// bad one that sends nothing. The loop's clock is a FakeClock that never
// moves: everything is driven by the core's answers.
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

#include "app/appmodel/app_model.h"
#include "app/hostwire/host_action.h"
#include "app/screens/model/model_object.h"
#include "tests/app/live_core.h"
#include "tests/app/recording_client.h"

Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)

namespace fernwick::app::screens {
namespace {

using appmodel::AppModel;
using fernwick::app::testing::LiveCore;
using fernwick::app::testing::RecordingClient;
using fernwick::testing::FreePort;

class LiveModelObject : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort())));
    model = AppModel::Make(loop, recorder, relay->last());
  }
  void TearDown() override {
    face.reset();
    Stop();
  }

  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
  QQmlEngine engine;
  std::unique_ptr<ModelObject> face;
};

TEST_F(LiveModelObject, APreferenceSentByTypeReachesTheCoreAndComesBackInTheSnapshot) {
  face = std::make_unique<ModelObject>(model, engine);
  QQmlComponent c(&engine);
  c.setData("import QtQml\nQtObject {\n property var model\n"
            " property string appearance: model.snapshot.preferences.appearance\n"
            " function dark() { return model.send('prefs.set', {key: 'appearance', value: 'dark'}) }\n"
            " function bad() { return model.send('prefs.sett', {key: 'appearance', value: 'dark'}) }\n}",
            QUrl("file:///live.qml"));
  std::unique_ptr<QObject> screen(c.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(face.get())}}));
  ASSERT_NE(screen, nullptr) << c.errorString().toStdString();
  EXPECT_NE(screen->property("appearance").toString(), "dark");

  QVariant sent;
  QMetaObject::invokeMethod(screen.get(), "bad", Q_RETURN_ARG(QVariant, sent));
  EXPECT_FALSE(sent.toBool());
  loop.RunDue();
  EXPECT_TRUE(recorder->performed.empty());

  QMetaObject::invokeMethod(screen.get(), "dark", Q_RETURN_ARG(QVariant, sent));
  EXPECT_TRUE(sent.toBool());
  ASSERT_TRUE(Until([&] { return screen->property("appearance").toString() == "dark"; })) << host->stderrTail();
  ASSERT_EQ(recorder->performed.size(), 1u);
  // What the loopback client posted for it, with the id it gave.
  auto body = hostwire::body("A7", *hostwire::wire(recorder->performed[0]));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, R"({"args":{"key":"appearance","value":"dark"},"id":"A7","type":"prefs.set"})");
  EXPECT_EQ(model->snapshot().preferences.appearance, model::Appearance::dark);
  EXPECT_FALSE(model->note()) << *model->note();
}

}  // namespace
}  // namespace fernwick::app::screens

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
