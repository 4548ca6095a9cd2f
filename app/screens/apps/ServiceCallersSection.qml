import QtQuick
import QtQuick.Layouts
import Tessel

// The HTML files and folders allowed to call a background service, each
// with Remove while the core lets grants go (its question is the pane's,
// through removingGrant); a note while there are none.
ColumnLayout {
    id: section
    property var app: ({})
    property Item owner
    readonly property var callers: app && app.callers ? app.callers : []

    objectName: "callersSection"
    Layout.fillWidth: true
    spacing: 0

    AppSubHeader { title: Strings.Apps.serviceCallersTitle }
    TesselNoteRow {
        objectName: "callersEmpty"
        visible: section.callers.length === 0
        text: Strings.Apps.serviceCallersEmpty
    }
    // By count, so that a new list as long is written into the rows made.
    Repeater {
        model: section.callers.length
        delegate: TesselRow {
            id: callerRow
            required property int index
            readonly property var modelData: section.callers[index] || ({})
            objectName: "caller-" + modelData.id
            title: modelData.title
            subtitle: modelData.subtitle
            trailing: section.app.canRemoveCaller === true ? removeButton : null
            Component {
                id: removeButton
                TesselButton {
                    objectName: "removeCaller"
                    kind: "plain"
                    text: Strings.Apps.removeKept
                    onClicked: section.owner.removingGrant = section.owner.copy(
                                   section.owner.snap.serviceGrants[callerRow.modelData.index])
                }
            }
        }
    }
}
