import QtQuick
import Tessel

// A small state pill coloured by its level: "trusted", "served", "synced",
// "warn" or "err".
Rectangle {
    id: pill
    property string level: "trusted"
    property string text
    readonly property var p: Tessel.palette

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: level === "trusted" ? p.lvlTrustBg : level === "served" ? p.lvlServeBg
         : level === "synced" ? p.lvlSyncBg : level === "warn" ? p.warnBg : p.errBg
    border.width: level === "warn" || level === "err" ? 1 : 0
    border.color: level === "warn" ? p.warnBorder : p.errBorder

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: pill.level === "trusted" ? pill.p.lvlTrustFg : pill.level === "served" ? pill.p.lvlServeFg
             : pill.level === "synced" ? pill.p.lvlSyncFg : pill.level === "warn" ? pill.p.warnFg : pill.p.errFg
    }
}
