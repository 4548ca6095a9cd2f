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

#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/strings/texts.h"
#include "app/tessel/color_scheme.h"

namespace fernwick::apphost {

namespace {

// A plain alert: the library cannot link the kit's static QML module, so it
// draws the kit's alert layout (bold title, message, a row of buttons, the
// first the default) itself.
constexpr auto kAlert = R"(
import QtQuick
import QtQuick.Window
Window {
    id: w
    property string heading
    property string detail
    property var buttons
    property bool dark
    property bool hasField: false
    property alias fieldText: field.text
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
               visible: w.detail !== ""
               horizontalAlignment: Text.AlignHCenter; font.pixelSize: 13
               color: w.dark ? "#c7c7cc" : "#4a4a4f" }
        Rectangle {
            objectName: "field"
            visible: w.hasField
            anchors.horizontalCenter: parent.horizontalCenter
            width: 260; height: 24; radius: 5
            color: w.dark ? "#1e1e20" : "#ffffff"
            border.color: field.activeFocus ? "#0a72f0" : (w.dark ? "#4a4a4e" : "#c7c7cc")
            TextInput { id: field; anchors.fill: parent; anchors.leftMargin: 6; anchors.rightMargin: 6
                        verticalAlignment: TextInput.AlignVCenter; clip: true; font.pixelSize: 13
                        focus: w.hasField; selectByMouse: true
                        color: w.dark ? "#f2f2f4" : "#1d1d1f"; selectionColor: "#0a72f0"
                        onAccepted: w.answer(0) }
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Repeater {
                model: w.buttons
                Rectangle {
                    required property string modelData
                    required property int index
                    objectName: "button" + index
                    width: Math.max(88, label.implicitWidth + 32); height: 28; radius: 7
                    color: index === 0 ? (area.pressed ? "#0a5fd1" : "#0a72f0")
                                       : (w.dark ? (area.pressed ? "#5a5a5e" : "#48484c")
                                                 : (area.pressed ? "#d5d5da" : "#e5e5ea"))
                    Text { id: label; anchors.centerIn: parent; text: parent.modelData; textFormat: Text.PlainText
                           color: parent.index === 0 || w.dark ? "white" : "#1d1d1f"; font.pixelSize: 13 }
                    MouseArea { id: area; anchors.fill: parent; onClicked: w.answer(parent.index) }
                }
            }
        }
    }
    // The first button is the default; Escape and closing answer none.
    property int chosen: -1
    function answer(i) { chosen = i; close() }
    Shortcut { sequences: ["Return", "Enter"]; onActivated: w.answer(0) }
    Shortcut { sequence: "Escape"; onActivated: w.close() }
}
)";

}  // namespace

bool DarkDesktop() {
  // The desktop portal's appearance, as the desktop app reads it; else the
  // colours the platform gave the application.
  if (tessel::TesselScheme().dark()) return true;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

namespace {

// The alert, with a text field holding *field when there is one (and the
// field's text put back there when it closes).
int RunAlert(const Alert& alert, const std::vector<std::string>& buttons, bool dark, const QString& png,
             std::string* field) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kAlert, QUrl());
  std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
  auto* window = qobject_cast<QQuickWindow*>(made.get());
  if (window == nullptr) return -1;
  window->setProperty("heading", Text(alert.message));
  window->setProperty("detail", Text(alert.detail));
  QStringList titles;
  for (const std::string& b : buttons) titles << Text(b);
  window->setProperty("buttons", titles);
  window->setProperty("dark", dark);
  window->setProperty("hasField", field != nullptr);
  // Over the window that has the focus (else the first one showing), where
  // the window system puts a dialog of a window.
  QWindow* over = QGuiApplication::focusWindow();
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (over == nullptr && w != window && w->isVisible()) over = w;
  if (over == window) over = nullptr;
  if (over != nullptr) window->setTransientParent(over);
  if (field != nullptr) window->setProperty("fieldText", Text(*field));
  component.completeCreate();
  if (over != nullptr) {
    const QRect frame = over->frameGeometry();
    window->setPosition(frame.x() + (frame.width() - window->width()) / 2,
                        frame.y() + std::max(0, (frame.height() - window->height()) / 3));
  }
  window->show();
  if (!png.isEmpty()) {
    QElapsedTimer shown;
    shown.start();
    // Bounded wait for the window system to show it.
    while (!window->isExposed() && shown.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QImage image = window->grabWindow();
    return !image.isNull() && image.save(png, "PNG") ? 0 : -1;
  }
  window->raise();
  window->requestActivate();
  QEventLoop loop;
  QObject::connect(window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
    if (!visible) loop.quit();
  });
  loop.exec();
  if (field != nullptr) *field = window->property("fieldText").toString().toStdString();
  return window->property("chosen").toInt();
}

}  // namespace

int AskAlert(const Alert& alert, const std::vector<std::string>& buttons, bool dark, const QString& png) {
  return RunAlert(alert, buttons, dark, png, nullptr);
}

std::optional<std::string> AskText(const Alert& alert, const std::string& text, const std::vector<std::string>& buttons,
                                   bool dark, const QString& png) {
  std::string field = text;
  if (RunAlert(alert, buttons, dark, png, &field) != 0) return std::nullopt;
  return field;
}

bool ShowAlert(const Alert& alert, bool dark, const QString& png) {
  return AskAlert(alert, {std::string(app::strings::AppHost::ok)}, dark, png) == 0 || png.isEmpty();
}

}  // namespace fernwick::apphost
