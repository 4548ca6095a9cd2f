import QtQuick
import QtQuick.Window
import Tessel

// The welcome window, as large as its content.
Window {
    id: window
    property QtObject appModel
    signal openFile()
    signal openDashboard()
    title: Strings.Welcome.appName
    color: root.color
    width: content.implicitWidth
    height: content.implicitHeight
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowCloseButtonHint | Qt.WindowMinimizeButtonHint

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
