import QtQuick
import QtQuick.Layouts
import Tessel

// How often an app read the clipboard in the background; nothing below
// one read.
TesselRow {
    id: section
    property var app: ({})
    readonly property var row: app && app.clipboard ? app.clipboard : null

    objectName: "clipboardRow"
    visible: !!row
    Layout.fillWidth: true
    title: row ? row.title : ""
    leading: Component {
        TesselSymbol { name: "doc.on.doc"; size: 13; color: section.p.muted }
    }
    trailing: Component {
        Text {
            objectName: "clipboardValue"
            text: section.row ? section.row.value : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: section.p.muted
        }
    }
}
