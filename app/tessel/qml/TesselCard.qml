import QtQuick
import QtQuick.Layouts
import Tessel

// The rounded container of a group of rows, tinted by its kind ("plain",
// "warn" or "err"), which it passes down as Tessel.cardKind. Its children
// stack top to bottom with no space between them.
Rectangle {
    id: card
    property string kind: "plain"
    default property alias content: column.data
    readonly property var p: Tessel.palette

    Tessel.cardKind: kind
    radius: 10
    color: kind === "warn" ? p.warnBg : kind === "err" ? p.errBg : p.card
    border.width: 1
    border.color: kind === "warn" ? p.warnBorder : kind === "err" ? p.errBorder : p.cardBorder
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: card.width
        spacing: 0
    }
}
