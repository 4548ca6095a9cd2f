import QtQuick
import QtQuick.Window
import Tessel

// The welcome window, as large as its content.
Window {
    id: window
    property QtObject appModel
    signal openFile()
    signal openDashboard()
    // The app's keys: its settings and its quit, and this window's close
    // and minimise.
    signal showSettings()
    signal quit()
    title: Strings.Welcome.appName
    color: root.color
    width: content.implicitWidth
    height: content.implicitHeight
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowMinimizeButtonHint

    Shortcut { sequence: "Ctrl+,"; onActivated: window.showSettings() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: window.quit() }
    Shortcut { sequence: "Ctrl+W"; onActivated: window.close() }
    Shortcut { sequence: "Ctrl+M"; onActivated: window.showMinimized() }

    TesselRoot {
        id: root
        fillsWindow: true
        WelcomeView {
            id: content
            objectName: "content"
            anchors.fill: parent
            model: window.appModel
            onOpenFile: window.openFile()
            onOpenDashboard: window.openDashboard()
        }
    }
}
