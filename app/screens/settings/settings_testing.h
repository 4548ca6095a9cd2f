// What the settings screens' tests share: a window on the offscreen
// platform holding one QML text (a SettingsView, a sheet router, ...) in
// the kit's root, given a Model over an app model on a scripted host whose
// loop runs from Qt's event loop and whose clock moves only when told.
#pragma once

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/appmodel/scripted_host_testing.h"
#include "app/qtloop/qt_loop.h"
#include "app/screens/model/model_object.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"

namespace fernwick::app::screens::testing {

// The item of that name under root, also one a Repeater or a popup made.
inline QQuickItem* Find(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  std::vector<QQuickItem*> todo{root};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (i->objectName() == name) return i;
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return nullptr;
}

// Every item of that name under root, visible or not.
inline std::vector<QQuickItem*> FindAll(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> out, todo{root};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (i->objectName() == name) out.push_back(i);
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return out;
}

// Whether the item and every item above it is visible.
inline bool Shown(QQuickItem* i) { return i && i->isVisible() && i->opacity() > 0; }

class SettingsRig : public ::testing::Test {
 protected:
  void TearDown() override { close(); }

  // Opens a width by height window holding body (QML, which reads the Model
  // as `window.appModel`); false with the errors printed when it does not
  // load.
  ::testing::AssertionResult open(const std::string& body, int width, int height, bool dark = false) {
    tessel::installTessel(engine);
    face = std::make_unique<ModelObject>(rig.model, engine);
    const std::string qml = "import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Settings\n"
                            "Window {\n id: window\n property QtObject appModel\n width: " +
                            std::to_string(width) + "\n height: " + std::to_string(height) +
                            "\n visible: true\n TesselRoot {\n  fillsWindow: true\n" + body + "\n }\n}\n";
    QQmlComponent c(&engine);
    c.setData(QByteArray::fromStdString(qml), QUrl(QStringLiteral("file:///settings_test.qml")));
    QObject* made = c.createWithInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(face.get())}});
    window.reset(qobject_cast<QQuickWindow*>(made));
    if (!window) {
      delete made;
      return ::testing::AssertionFailure() << c.errorString().toStdString();
    }
    if (const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme"); id >= 0)
      if (auto* scheme = engine.singletonInstance<tessel::TesselScheme*>(id)) scheme->setDark(dark);
    window->requestActivate();
    settle();
    return ::testing::AssertionSuccess();
  }
  void close() {
    window.reset();
    face.reset();
  }
  void settle() {
    for (int round = 0; round < 16; ++round) {
      rig.drain();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Layouts and implicit sizes settle as a frame is made: one is drawn.
    if (window) window->grabWindow();
  }
  void layout() { settle(); }
  void push(const model::HostSnapshot& s) {
    rig.host->push(s);
    settle();
  }
  void advance(double seconds) {
    rig.advance(seconds);
    settle();
  }
  QQuickItem* find(const QString& name) const { return Find(window->contentItem(), name); }
  // A click in the middle of the item.
  void click(QQuickItem* i) {
    ASSERT_NE(i, nullptr);
    layout();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    settle();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(window.get(), k, mods);
    settle();
  }
  // Types text, each character as one key press with its text.
  void type(const QString& text) {
    for (QChar ch : text) {
      const Qt::Key k = ch.isDigit() && ch.unicode() < 128 ? Qt::Key(Qt::Key_0 + (ch.unicode() - '0'))
                        : ch == ' ' ? Qt::Key_Space : Qt::Key_unknown;
      QTest::sendKeyEvent(QTest::Press, window.get(), k, QString(ch), {});
      QTest::sendKeyEvent(QTest::Release, window.get(), k, QString(ch), {});
    }
    settle();
  }
  // The item's rectangle in the window.
  QRectF rect(QQuickItem* i) const { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }

  appmodel::testing::ModelRig rig;
  qtloop::QtLoopDriver driver{qtloop::HooksOf(rig.loop)};
  QQmlEngine engine;
  std::unique_ptr<ModelObject> face;
  std::unique_ptr<QQuickWindow> window;
};

}  // namespace fernwick::app::screens::testing
