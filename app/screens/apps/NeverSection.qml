import QtQuick
import QtQuick.Layouts
import Tessel

// The powers an app was answered Never, each with Allow Asking, then the
// row that withdraws everything; its Revoke All opens the owner's
// question through its revoking. rowTitle differs between the screens.
ColumnLayout {
    id: section
    property var app: ({})
    property Item owner
    property string rowTitle: Strings.Apps.revokeAllRow
    readonly property var rows: app && app.never ? app.never : []

    objectName: "neverSection"
    Layout.fillWidth: true
    spacing: 0

    // By count, so that a new list as long is written into the rows made.
    Repeater {
        model: section.rows.length
        delegate: TesselRow {
            id: neverRow
            required property int index
            readonly property var modelData: section.rows[index] || ({})
            objectName: "never-" + modelData.key
            title: modelData.title
            trailing: Component {
                TesselButton {
                    objectName: "allowAsking"
                    kind: "plain"
                    text: Strings.Apps.allowAsking
                    onClicked: section.owner.send("app.allowAsking",
                                                  { "id": section.app.id, "power": neverRow.modelData.key })
                }
            }
        }
    }
    TesselRow {
        objectName: "revokeAllRow"
        title: section.rowTitle
        trailing: Component {
            TesselButton {
                objectName: "revokeAll"
                kind: "plain"
                text: Strings.Apps.revokeAll
                onClicked: section.owner.revoking = section.owner.appRecord(section.app.index)
            }
        }
    }
}
