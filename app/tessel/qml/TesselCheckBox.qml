import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// A check box with its label beside it (11.5 points, ink2), the whole of
// it one button: clicking box or label flips checked and says toggled.
// Keeps checked as the owner binds it: after a flip the owner's binding is
// put back, so the box shows what the owner holds.
T.CheckBox {
    id: control
    readonly property var p: Tessel.palette

    padding: 0
    spacing: 5
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.45
    indicator: null
    contentItem: RowLayout {
        spacing: control.spacing
        TesselCheck {
            Layout.alignment: Qt.AlignVCenter
            on: control.checked
        }
        Text {
            Layout.alignment: Qt.AlignVCenter
            text: control.text
            textFormat: Text.PlainText
            font.pointSize: 8.625  // 11.5 pixels
            color: control.p.ink2
        }
    }
}
