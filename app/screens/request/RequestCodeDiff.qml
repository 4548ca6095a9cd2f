import QtQuick
import QtQuick.Layouts
import Tessel

// What changed in an app's code: the link that shows and hides the changed
// lines, the lines themselves (removed in red, added in green, monospaced,
// wrapping) and the note when they were cut; or, when the version allowed
// before was not kept, the note that says so.
ColumnLayout {
    id: diff
    // {lines, cut, noBefore}
    property var change: ({})
    property bool shown: false
    readonly property var lines: change.lines || []
    readonly property var p: Tessel.palette
    Layout.fillWidth: true
    spacing: 0

    RequestLine {
        role: "note"
        text: diff.change.noBefore ? Strings.Request.noBeforeNote : ""
    }
    TesselLink {
        objectName: "showWhatChanged"
        Layout.topMargin: 12
        visible: !diff.change.noBefore && diff.lines.length > 0
        text: Strings.Request.showWhatChanged
        onClicked: diff.shown = !diff.shown
    }
    Rectangle {
        objectName: "diff"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: diff.shown && !diff.change.noBefore && diff.lines.length > 0
        radius: 8
        color: diff.p.cardSunk
        border.width: 1
        border.color: diff.p.cardBorder
        implicitHeight: code.implicitHeight + 16

        Column {
            id: code
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 1
            Repeater {
                model: diff.shown ? diff.lines : []
                Text {
                    required property string modelData
                    width: code.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: modelData.startsWith("+") ? diff.p.lvlTrustFg
                         : modelData.startsWith("-") ? diff.p.errFg : diff.p.ink2
                }
            }
        }
    }
    RequestLine {
        objectName: "diffCut"
        role: "note"
        Layout.topMargin: 8
        text: diff.shown && diff.change.cut ? Strings.Request.diffCutNote : ""
    }
}
