import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel

// The kit's text button; kind is "plain", "large", "primary", "danger" or
// "openDashboard" (which takes all the width a layout offers). An optional
// symbol stands before the text.
T.Button {
    id: button
    property string kind: "plain"
    property string symbol: ""

    readonly property var p: Tessel.palette
    readonly property bool big: kind === "large" || kind === "openDashboard"
    readonly property color ink: kind === "primary" || kind === "openDashboard" ? TesselFixed.primaryInk
                               : kind === "danger" ? p.danger : p.btnFg
    readonly property real radius: kind === "large" ? 8 : kind === "openDashboard" ? 9 : 7

    font.pixelSize: big ? 14 : 13
    font.weight: kind === "primary" || kind === "openDashboard" ? Font.DemiBold : Font.Medium
    topPadding: kind === "large" ? 7 : kind === "openDashboard" ? 9 : 5
    bottomPadding: topPadding
    leftPadding: kind === "large" ? 16 : kind === "openDashboard" ? 14 : 13
    rightPadding: leftPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Layout.fillWidth: kind === "openDashboard"
    opacity: !enabled ? 0.45 : down ? 0.85 : 1

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            TesselSymbol {
                visible: button.symbol !== ""
                name: button.symbol
                size: button.font.pixelSize
                color: button.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.ink
            }
        }
    }

    background: Rectangle {
        radius: button.radius
        border.width: 1
        border.color: button.kind === "primary" ? TesselFixed.primaryBorder
                    : button.kind === "openDashboard" ? TesselFixed.openDashBorder
                    : button.kind === "danger" ? button.p.dangerBorder : button.p.btnBorder
        color: button.kind === "primary" ? TesselFixed.primary
             : button.kind === "danger" ? button.p.dangerBg : "transparent"
        gradient: button.kind === "plain" || button.kind === "large" ? plainFill
                : button.kind === "openDashboard" ? dashFill : null
        Gradient {
            id: plainFill
            GradientStop { position: 0; color: button.p.btnBg }
            GradientStop { position: 1; color: button.p.btnBgBottom }
        }
        Gradient {
            id: dashFill
            GradientStop { position: 0; color: TesselFixed.openDashTop }
            GradientStop { position: 1; color: TesselFixed.openDashBottom }
        }
    }
}
