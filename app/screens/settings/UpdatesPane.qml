import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The Updates pane: one status row for where updating stands (ready to
// install, downloading, checking, a failed check, off for this build, or
// up to date) with its control, the automatic-updates switch, the restart
// note while an update waits, and the changelog row. It keeps nothing: the
// row is the coordinator's state as the face reads it, redrawn with
// updaterRev and the snapshot; the switch shows the snapshot's preference.
Item {
    id: pane
    property QtObject model
    property QtObject actions: null

    readonly property var p: Tessel.palette
    readonly property var snap: model ? model.snapshot : null
    readonly property var row: UpdatesFace.status(model, model ? model.updaterRev : 0, snap)

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 0

        Text {
            Layout.bottomMargin: 12
            text: UpdatesFace.heading()
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: pane.p.ink
        }

        TesselCard {
            Layout.fillWidth: true
            TesselRow {
                objectName: "statusRow"
                title: pane.row.title || ""
                subtitle: pane.row.subtitle || ""
                leading: Component {
                    Squircle {
                        objectName: "statusTile"
                        tint: pane.row.tint || "slate"
                        symbol: pane.row.symbol || ""
                        size: "regular"
                    }
                }
                trailing: Component {
                    Item {
                        implicitWidth: restart.visible ? restart.implicitWidth
                                     : checkNow.visible ? checkNow.implicitWidth
                                     : busy.visible ? busy.implicitWidth : 0
                        implicitHeight: Math.max(restart.visible ? restart.implicitHeight : 0,
                                                 checkNow.visible ? checkNow.implicitHeight : 0,
                                                 busy.visible ? busy.implicitHeight : 0)
                        TesselButton {
                            id: restart
                            objectName: "restartToUpdate"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: pane.row.trailing === "restart"
                            kind: "primary"
                            text: Strings.Updates.restart
                            enabled: !!pane.row.buttonEnabled
                            onClicked: UpdatesFace.restartToUpdate(pane.model)
                        }
                        TesselButton {
                            id: checkNow
                            objectName: "checkNow"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: pane.row.trailing === "checkNow"
                            kind: "plain"
                            text: Strings.Updates.checkNow
                            enabled: !!pane.row.buttonEnabled
                            onClicked: UpdatesFace.checkNow(pane.model)
                        }
                        TesselSpinner {
                            id: busy
                            objectName: "updateSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: pane.row.trailing === "spinner"
                            size: "small"
                        }
                    }
                }
            }
            TesselRowDivider {}
            TesselRow {
                title: Strings.Updates.automatic
                trailing: Component {
                    TesselSwitch {
                        objectName: "autoUpdateSwitch"
                        text: Strings.Updates.automatic
                        checked: !!pane.snap && !!pane.snap.update && !!pane.snap.update.automatic
                        onToggled: {
                            const on = checked
                            checked = Qt.binding(() => !!pane.snap && !!pane.snap.update && !!pane.snap.update.automatic)
                            UpdatesFace.setAutomatic(pane.model, on)
                        }
                    }
                }
            }
        }

        Text {
            objectName: "restartNote"
            visible: !!pane.row.note
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: Strings.Updates.restartNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: 9.375  // 12.5 pixels
            color: pane.p.muted
        }

        TesselCard {
            Layout.fillWidth: true
            Layout.topMargin: 12
            TesselRow {
                title: Strings.Updates.changelogRowTitle
                trailing: Component {
                    TesselButton {
                        objectName: "viewChangelog"
                        kind: "plain"
                        text: Strings.Updates.viewChangelog
                        onClicked: {
                            const url = UpdatesFace.changelog(pane.model)
                            if (url !== "" && pane.actions) pane.actions.openURL(url)
                        }
                    }
                }
            }
        }
    }
}
