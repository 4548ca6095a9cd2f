import QtQuick
import QtQuick.Layouts
import Tessel

// The standard row of a card: an optional leading view, the title, the
// pills and the subtitle (none when subtitle is left undefined), and an
// optional trailing view, 11 apart, inset 14 at the sides and 10 above and
// below; the title 14 medium, the subtitle 13. Its texts follow the kind of
// the card around it.
Item {
    id: row
    property string title
    property var subtitle: undefined
    property var pills: []
    property Component leading: null
    property Component trailing: null
    readonly property var p: Tessel.palette
    readonly property string kind: Tessel.cardKind
    readonly property color titleColor: kind === "warn" ? p.warnFg : kind === "err" ? p.errFg : p.ink
    readonly property color subtitleColor: kind === "warn" ? Qt.alpha(p.warnFg, 0.88)
                                          : kind === "err" ? Qt.alpha(p.errFg, 0.88) : p.muted
    readonly property alias titleItem: titleText
    readonly property alias subtitleItem: subtitleLoader.item

    Layout.fillWidth: true
    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 20

    RowLayout {
        id: line
        x: 14
        y: 10
        width: row.width - 28
        height: row.height - 20
        spacing: 11
        Loader {
            active: row.leading !== null
            visible: active
            sourceComponent: row.leading
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                id: titleText
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.Medium
                color: row.titleColor
            }
            Row {
                visible: row.pills.length > 0
                spacing: 6
                Repeater {
                    model: row.pills
                    TesselPill {
                        level: modelData
                        text: Strings.Levels[modelData === "warn" ? "warning" : modelData === "err" ? "error" : modelData]
                    }
                }
            }
            Loader {
                id: subtitleLoader
                Layout.fillWidth: true
                active: row.subtitle !== undefined
                sourceComponent: Text {
                    text: row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: row.subtitleColor
                }
            }
        }
        Loader {
            active: row.trailing !== null
            visible: active
            sourceComponent: row.trailing
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
