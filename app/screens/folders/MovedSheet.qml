import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// The sheet after a move from Corvanta Local: where what came along now
// lives, how many conflicts wait (seen or not, following the snapshot),
// and two ways on: the Folders pane, or the dashboard, each closing the
// sheet first. It sends nothing to the core.
TesselDialog {
    id: dialog
    objectName: "movedSheet"
    property QtObject model
    property QtObject actions: null
    readonly property string conflicts: MoveSheetsFace.conflictsWaiting(model, model ? model.snapshot : null)

    title: Strings.Move.movedTitle
    titleSize: 17
    dialogWidth: 460

    TesselCard {
        objectName: "where"
        Layout.fillWidth: true
        Layout.topMargin: 12
        kind: "plain"
        TesselRow { title: Strings.Move.switchesTitle; subtitle: Strings.Move.switchesWhere }
        TesselRowDivider { Layout.fillWidth: true }
        TesselRow { title: Strings.Move.noticesTitle; subtitle: Strings.Move.noticesWhere }
        TesselRowDivider { Layout.fillWidth: true }
        TesselRow { title: Strings.Move.activityTitle; subtitle: Strings.Move.activityWhere }
        TesselRowDivider { Layout.fillWidth: true }
        TesselRow { title: Strings.Move.workspaceTitle; subtitle: Strings.Move.workspaceWhere }
    }
    Text {
        objectName: "conflicts"
        visible: dialog.conflicts !== ""
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: dialog.conflicts
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        // 13.5 pixels: points at the 96 dots per inch of Qt's logical pixels.
        font.pointSize: 10.125
        color: Tessel.palette.ink2
    }

    buttons: [
        TesselButton {
            objectName: "openSettings"
            kind: "plain"
            text: Strings.Welcome.openSettings
            onClicked: {
                if (!dialog.model) return
                dialog.model.setSheet(null)
                dialog.model.setRoute({pane: {_0: "folders"}})
            }
        },
        TesselButton {
            objectName: "openDashboard"
            kind: "primary"
            text: Strings.Panel.openDashboard
            onClicked: {
                const model = dialog.model, actions = dialog.actions
                if (model) model.setSheet(null)
                if (actions) actions.openDashboard()
            }
        }
    ]
}
