import QtQuick
import QtQuick.Layouts
import Fernwick.Settings

// The column of a pane or page whose own view has not come yet: empty, but
// for the Folders, Apps and AI Editing panes their waiting requests.
Item {
    id: empty
    property QtObject model
    property QtObject actions: null
    // The pane's raw value; empty for a page.
    property string pane: ""
    readonly property bool listsRequests: pane === "folders" || pane === "apps" || pane === "ai"

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: empty.width
        spacing: 0
        WaitingRequestsGroup {
            objectName: "waitingGroup"
            visible: empty.listsRequests && items.length > 0
            model: empty.model
            pane: empty.listsRequests ? empty.pane : "folders"
            actions: empty.actions
        }
    }
}
