import QtQuick
import QtQuick.Layouts
import Tessel

// The powers allowed to an app, each with Revoke: the small powers in
// order, then one row for all its global shortcuts.
ColumnLayout {
    id: section
    property var app: ({})
    property Item owner
    readonly property var rows: app && app.allowed ? app.allowed : []

    objectName: "allowedSection"
    visible: rows.length > 0
    Layout.fillWidth: true
    spacing: 0

    // By count, so that a new list as long is written into the rows made.
    Repeater {
        model: section.rows.length
        delegate: TesselRow {
            id: allowedRow
            required property int index
            readonly property var modelData: section.rows[index] || ({})
            objectName: "allowed-" + modelData.key
            title: modelData.title
            trailing: Component {
                TesselButton {
                    objectName: "revoke"
                    kind: "plain"
                    text: Strings.Apps.revoke
                    onClicked: section.owner.send("app.revokePower",
                                                  { "id": section.app.id, "key": allowedRow.modelData.key })
                }
            }
        }
    }
}
