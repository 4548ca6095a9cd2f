import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Apps

// Whether apps in the folder of an app's HTML file ask before code that
// changed elsewhere runs. Turning it on asks the core at once; turning it
// off first opens the owner's question through its sharedOffApp. The
// switch shows the position of the change still under way, so it is read
// again after each send (this one's, or the question's once it closed).
SharedSwitchRow {
    id: section
    property var app: ({})
    property Item owner
    property int sent: 0
    readonly property var record: owner && owner.model && app && app.hasShared === true
                                  ? AppPageFace.sharedSwitch(owner.model, owner.snap, app.index,
                                                             sent + (owner.model.note === null ? 0 : 1))
                                  : null

    function reread() {
        if (section.owner && section.owner.model)
            AppPageFace.afterSends(section.owner.model, function() { section.sent += 1 })
    }

    objectName: "sharedRow"
    visible: !!record
    Layout.fillWidth: true
    shared: ({ service: record ? record.service : "" })
    toggle: ({ value: !!record && record.value === true, enabled: !!record && record.enabled === true })
    subtitle: Strings.FolderPage.sharedAppSub
    onSend: on => {
        if (on) {
            section.owner.send("app.setShared", { "id": section.app.id, "on": true })
            section.reread()
        } else {
            section.owner.sharedOffApp = section.owner.appRecord(section.app.index)
        }
    }

    Connections {
        target: section.owner
        function onSharedOffAppChanged() { Qt.callLater(section.reread) }
    }
}
