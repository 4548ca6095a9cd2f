import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// One copy mode of the Works offline card: its header (a radio, the title
// and the help, all one button that picks the mode) on the card's second
// colour when it is the shown mode, and then, only then, its settings in
// line with the header's text.
Rectangle {
    id: choice
    property Item pane
    property QtObject card
    property string mode
    property string title
    property string help
    default property alias settings: block.data
    readonly property bool selected: !!card && card.mode === mode
    readonly property var p: Tessel.palette

    Layout.fillWidth: true
    implicitHeight: inner.implicitHeight + 20
    color: selected ? p.card2 : "transparent"

    ColumnLayout {
        id: inner
        x: 14
        y: 10
        width: choice.width - 28
        spacing: 0
        T.AbstractButton {
            id: header
            objectName: choice.objectName + ".header"
            Layout.fillWidth: true
            enabled: !!choice.card && !choice.card.controlsDisabled
            // A click keeps the focus where it is: a draft in the size field stays.
            focusPolicy: Qt.TabFocus
            implicitHeight: headerLine.implicitHeight
            Accessible.role: Accessible.RadioButton
            Accessible.name: choice.title
            Accessible.checked: choice.selected
            onClicked: choice.pane.selectMode(choice.mode)
            contentItem: Item {}
            background: Item {}
            RowLayout {
                id: headerLine
                width: header.width
                spacing: 10
                opacity: header.enabled ? 1 : 0.45
                TesselRadio {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    on: choice.selected
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: choice.title
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: choice.selected ? Font.DemiBold : Font.Medium
                        color: choice.p.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        text: choice.help
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pointSize: 9.375  // 12.5 pixels
                        color: choice.p.muted
                    }
                }
            }
        }
        ColumnLayout {
            id: block
            objectName: choice.objectName + ".settings"
            visible: choice.selected
            Layout.fillWidth: true
            Layout.topMargin: 10
            Layout.leftMargin: 25
            spacing: 0
        }
    }
}
