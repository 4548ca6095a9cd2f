import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Welcome

// The welcome window, as large as its content: the welcome view with the
// film and the tray icon the window manager gives it.
Window {
    id: window
    property QtObject appModel
    // The film's HTML text (undefined: none), the tray icon's address.
    property var film: undefined
    property string trayIcon: ""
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
            film: window.film
            trayIcon: window.trayIcon
            onOpenFile: window.openFile()
            onOpenDashboard: window.openDashboard()
        }
    }
}
