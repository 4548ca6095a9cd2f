import QtQuick
import QtQuick.Templates as T
import Tessel

// A segmented picker: options is a list of {value, label} shown in order;
// picking a segment sets selection to its value.
Rectangle {
    id: seg
    property var selection
    property var options: []
    readonly property var p: Tessel.palette

    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4
    radius: 8
    color: p.segBg

    Row {
        id: row
        x: 2
        y: 2
        spacing: 2
        Repeater {
            model: seg.options
            T.Button {
                id: segment
                required property var modelData
                readonly property bool selected: seg.selection === modelData.value
                text: modelData.label
                font.pixelSize: 12
                font.weight: selected ? Font.DemiBold : Font.Medium
                leftPadding: 12
                rightPadding: 12
                topPadding: 4
                bottomPadding: 4
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                onClicked: seg.selection = modelData.value
                contentItem: Text {
                    text: segment.text
                    textFormat: Text.PlainText
                    font: segment.font
                    color: segment.selected ? seg.p.ink : seg.p.ink2
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: 6
                    color: segment.selected ? seg.p.segOn : "transparent"
                    border.width: segment.selected ? 1 : 0
                    border.color: seg.p.cardBorder
                }
            }
        }
    }
}
