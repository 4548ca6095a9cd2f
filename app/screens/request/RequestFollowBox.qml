import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// The box that keeps an app's answers while its file stays the person's,
// with the note on what it covers. applied(buttons) gives the buttons with
// the allow button sending what the box says (its followSends when ticked,
// its sends when not).
ColumnLayout {
    id: follow
    readonly property bool checked: box.checked
    readonly property var p: Tessel.palette
    Layout.fillWidth: true
    Layout.topMargin: 14
    spacing: 4

    function applied(buttons) {
        return (buttons || []).map(b => b.sends === undefined ? b
                                   : Object.assign({}, b, {sending: box.checked ? b.followSends : b.sends}))
    }

    T.AbstractButton {
        id: box
        objectName: "followBox"
        Layout.fillWidth: true
        checkable: true
        text: Strings.Request.followMineCheckbox
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        contentItem: RowLayout {
            spacing: 8
            TesselCheck {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                on: box.checked
            }
            Text {
                Layout.fillWidth: true
                text: box.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 10.125  // 13.5 pixels
                color: follow.p.ink
            }
        }
    }
    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        text: Strings.Request.followMineNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: follow.p.muted
    }
}
