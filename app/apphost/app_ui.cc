#include "app/apphost/app_ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

#include "app/strings/texts.h"

namespace fernwick::apphost {

namespace {

// A plain alert: the library cannot link the kit's static QML module, so it
// draws the kit's alert layout (bold title, message, one button) itself.
constexpr auto kAlert = R"(
import QtQuick
import QtQuick.Window
Window {
    id: w
    property string heading
    property string detail
    property string okText
    property bool dark
    width: 410
    height: column.implicitHeight + 40
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: dark ? "#2b2b2d" : "#f5f5f7"
    title: heading
    Column {
        id: column
        x: 22; y: 20; width: w.width - 44; spacing: 8
        Text { width: parent.width; text: w.heading; textFormat: Text.PlainText; wrapMode: Text.Wrap
               horizontalAlignment: Text.AlignHCenter; font.pixelSize: 16; font.bold: true
               color: w.dark ? "#f2f2f4" : "#1d1d1f" }
        Text { width: parent.width; text: w.detail; textFormat: Text.PlainText; wrapMode: Text.Wrap
               horizontalAlignment: Text.AlignHCenter; font.pixelSize: 13
               color: w.dark ? "#c7c7cc" : "#4a4a4f" }
        Item { width: 1; height: 6 }
        Rectangle {
            objectName: "ok"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(88, label.implicitWidth + 32); height: 28; radius: 7
            color: area.pressed ? "#0a5fd1" : "#0a72f0"
            Text { id: label; anchors.centerIn: parent; text: w.okText; textFormat: Text.PlainText
                   color: "white"; font.pixelSize: 13 }
            MouseArea { id: area; anchors.fill: parent; onClicked: w.close() }
        }
    }
    Shortcut { sequences: ["Return", "Enter", "Escape"]; onActivated: w.close() }
}
)";

}  // namespace

bool DarkDesktop() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

bool ShowAlert(const Alert& alert, bool dark, const QString& png) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kAlert, QUrl());
  std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
  auto* window = qobject_cast<QQuickWindow*>(made.get());
  if (window == nullptr) return false;
  window->setProperty("heading", QString::fromStdString(alert.message));
  window->setProperty("detail", QString::fromStdString(alert.detail));
  window->setProperty("okText", QString::fromUtf8(app::strings::AppHost::ok.data(),
                                                  static_cast<qsizetype>(app::strings::AppHost::ok.size())));
  window->setProperty("dark", dark);
  component.completeCreate();
  window->show();
  if (!png.isEmpty()) {
    QElapsedTimer shown;
    shown.start();
    // Bounded wait for the window system to show it.
    while (!window->isExposed() && shown.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QImage image = window->grabWindow();
    return !image.isNull() && image.save(png, "PNG");
  }
  window->raise();
  window->requestActivate();
  QEventLoop loop;
  QObject::connect(window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
    if (!visible) loop.quit();
  });
  loop.exec();
  return true;
}

}  // namespace fernwick::apphost
