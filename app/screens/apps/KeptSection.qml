import QtQuick
import QtQuick.Layouts
import Tessel

// The folders and files an app keeps for next time, each with Remove; with
// none, a note saying so while showsEmpty, else nothing at all.
ColumnLayout {
    id: section
    property var app: ({})
    property Item owner
    property bool showsEmpty: true
    readonly property var kept: app && app.kept ? app.kept : []

    objectName: "keptSection"
    visible: kept.length > 0 || showsEmpty
    Layout.fillWidth: true
    spacing: 0

    AppSubHeader { title: Strings.Apps.keptTitle }
    TesselNoteRow {
        objectName: "keptEmpty"
        visible: section.kept.length === 0
        text: Strings.Apps.keptEmpty
    }
    // By count, so that a new list as long is written into the rows made.
    Repeater {
        model: section.kept.length
        delegate: TesselRow {
            id: keptRow
            required property int index
            readonly property var modelData: section.kept[index] || ({})
            objectName: "kept-" + modelData.root
            title: modelData.title
            subtitle: modelData.subtitle
            leading: Component {
                TesselSymbol {
                    objectName: "keptIcon"
                    name: keptRow.modelData.icon
                    size: 13
                    color: keptRow.p.muted
                }
            }
            trailing: Component {
                TesselButton {
                    objectName: "removeKept"
                    kind: "plain"
                    text: Strings.Apps.removeKept
                    onClicked: section.owner.send("app.removeFolder",
                                                  { "id": section.app.id, "root": keptRow.modelData.root })
                }
            }
        }
    }
}
