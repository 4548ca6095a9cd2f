import QtQuick
import QtQuick.Layouts
import Tessel

// The state of an app's changed code: accepted with a check mark, or
// waiting for approval with a warning and a pill. Nothing without one.
TesselRow {
    id: section
    property var app: ({})
    readonly property var row: app && app.codeState ? app.codeState : null
    readonly property bool pending: !!row && row.pending === true

    objectName: "codeStateRow"
    visible: !!row
    Layout.fillWidth: true
    title: row ? row.title : ""
    subtitle: row && row.subtitle !== null && row.subtitle !== undefined ? row.subtitle : undefined
    leading: Component {
        TesselSymbol {
            name: section.pending ? "exclamationmark.triangle.fill" : "checkmark"
            size: 13
            color: section.pending ? section.p.warnFg : section.p.muted
        }
    }
    trailing: Component {
        Item {
            implicitWidth: section.pending ? pill.implicitWidth : status.implicitWidth
            implicitHeight: section.pending ? pill.implicitHeight : status.implicitHeight
            TesselPill {
                id: pill
                objectName: "codeStatePill"
                visible: section.pending
                level: "warn"
                text: section.row ? section.row.status : ""
            }
            Text {
                id: status
                objectName: "codeStateStatus"
                visible: !section.pending
                text: section.row ? section.row.status : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: section.p.muted
            }
        }
    }
}
