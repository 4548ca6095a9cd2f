import QtQuick
import QtQuick.Layouts
import Tessel

// The find-in-page bar over a web page, in the in-app web windows and in
// the app windows alike: the text to find, the previous and next buttons,
// the status (empty, or that nothing matched) and Done. Typing searches
// forwards, Return too, Shift+Return backwards; Escape and Done close the
// bar. Text set from outside searches nothing by itself: the window that
// sets it asks for the search.
Rectangle {
    id: findBar
    property alias text: field.text
    property string status
    signal find(string text, bool backwards)
    signal done()
    readonly property var p: Tessel.palette

    function focusField() {
        field.forceActiveFocus()
        field.selectAll()
    }

    implicitHeight: row.implicitHeight + 12
    color: p.side
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: findBar.p.sideBorder }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 6
        TesselInput {
            id: field
            objectName: "findField"
            Layout.fillWidth: false
            Layout.preferredWidth: 260
            Layout.minimumWidth: 220
            placeholderText: Strings.SafariWindow.findPlaceholder
            onTextEdited: findBar.find(text, false)
            Keys.onReturnPressed: event => findBar.find(text, (event.modifiers & Qt.ShiftModifier) !== 0)
            Keys.onEnterPressed: event => findBar.find(text, (event.modifiers & Qt.ShiftModifier) !== 0)
            Keys.onEscapePressed: findBar.done()
        }
        TesselButton {
            objectName: "findPrevious"
            symbol: "chevron.left"
            Accessible.name: Strings.SafariWindow.findPrevious
            onClicked: findBar.find(field.text, true)
        }
        TesselButton {
            objectName: "findNext"
            symbol: "chevron.right"
            Accessible.name: Strings.SafariWindow.findNext
            onClicked: findBar.find(field.text, false)
        }
        Text {
            objectName: "findStatus"
            Layout.fillWidth: true
            text: findBar.status
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: findBar.p.muted
            elide: Text.ElideRight
        }
        TesselButton {
            objectName: "findDone"
            text: Strings.SafariWindow.findDone
            onClicked: findBar.done()
        }
    }
}
