import QtQuick
import QtQuick.Window
import Tessel
import Fernwick.Find

// The find bar over a sample page as an in-app window shows it, for the
// screen catalogue: the search's text and its status are given.
TesselRoot {
    id: screen
    property string findText
    property string status
    fillsWindow: true
    readonly property var p: Tessel.palette

    WebMenuBar {
        id: bar
        width: parent.width
        height: implicitHeight
        menus: [ { title: Strings.Welcome.appName, items: [] }, { title: "File", items: [] },
                 { title: "Edit", items: [] }, { title: "View", items: [] }, { title: "Window", items: [] } ]
    }
    FindBar {
        id: findBar
        objectName: "findBar"
        anchors.top: bar.bottom
        width: parent.width
        text: screen.findText
        status: screen.status
    }
    Rectangle {
        anchors.top: findBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "#ffffff"
        Column {
            x: 32
            y: 28
            width: parent.width - 64
            spacing: 12
            Text {
                width: parent.width
                text: "Field notes"
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.bold: true
                color: "#1a1c23"
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "The quick brown fox jumps over the lazy dog. Another fox waits by the river, "
                      + "and the dog keeps an eye on both of them."
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: "#1a1c23"
            }
        }
    }
}
