// The kit's tests share one application on the offscreen platform with the
// software renderer, whatever the environment says, so that every run draws
// the same pixels.
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/tessel/tessel_testing.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)

namespace fernwick::tessel::testing {

QQmlEngine& engine() {
  static QQmlEngine* e = [] {
    auto* made = new QQmlEngine;
    installTessel(*made);
    return made;
  }();
  return *e;
}

Scene::Scene(const std::string& body) {
  QQmlComponent component(&engine());
  const std::string text = "import QtQuick\nimport QtQuick.Layouts\nimport Tessel\n" + body;
  component.setData(QByteArray::fromStdString(text), QUrl(QStringLiteral("file:///scene.qml")));
  QObject* made = component.create();
  if (!made) {
    errors_ = component.errorString().toStdString();
    return;
  }
  root_ = qobject_cast<QQuickItem*>(made);
  if (!root_) {
    errors_ = "the scene's root is no item";
    delete made;
    return;
  }
  window_ = std::make_unique<QQuickWindow>();
  window_->setColor(Qt::white);
  root_->setParentItem(window_->contentItem());
  root_->setParent(window_->contentItem());
  const int w = root_->width() > 0 ? static_cast<int>(root_->width()) : 200;
  const int h = root_->height() > 0 ? static_cast<int>(root_->height()) : 200;
  window_->resize(w, h);
  window_->show();
  QCoreApplication::processEvents();
}

Scene::~Scene() = default;

namespace {

// Items a Repeater or a Loader made have their parent item but no parent
// object: look along the items as well.
QQuickItem* below(QQuickItem* item, const QString& name) {
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = below(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* Scene::item(const char* name) const {
  if (!root_) return nullptr;
  if (!*name) return root_;
  const QString n = QString::fromLatin1(name);
  if (auto* found = root_->findChild<QQuickItem*>(n)) return found;
  return below(root_, n);
}

std::vector<QQuickItem*> Scene::items() const {
  std::vector<QQuickItem*> out;
  std::vector<QQuickItem*> todo{root_};
  while (!todo.empty()) {
    QQuickItem* i = todo.back();
    todo.pop_back();
    if (!i) continue;
    out.push_back(i);
    for (QQuickItem* c : i->childItems()) todo.push_back(c);
  }
  return out;
}

QImage Scene::grab() {
  QCoreApplication::processEvents();
  return window_ ? window_->grabWindow() : QImage();
}

QColor Scene::pixel(int x, int y) {
  QImage image = grab();
  if (image.isNull() || !image.rect().contains(x, y)) return {};
  QColor c = image.pixelColor(x, y);
  c.setAlpha(255);
  return c;
}

void Scene::click(QPointF at) {
  if (!window_) return;
  QMouseEvent press(QEvent::MouseButtonPress, at, window_->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(window_.get(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, window_->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(window_.get(), &release);
  QCoreApplication::processEvents();
}

std::string rgb(const QColor& c) {
  return std::to_string(c.red()) + "/" + std::to_string(c.green()) + "/" + std::to_string(c.blue());
}

}  // namespace fernwick::tessel::testing

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
