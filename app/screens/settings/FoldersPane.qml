import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The Folders pane: its title, the waiting questions about folders, the
// intro, the serve card, the move card when offered, the folders on this
// computer in tree order, the account's folders while connected, the
// blocked HTML files and the folders pages may read. Stateless over the
// model's snapshot; its rows update in place as snapshots come.
Item {
    id: pane
    property QtObject model
    property QtObject actions: null
    readonly property var face: model ? FoldersFace.pane(model, model.snapshot) : ({})
    readonly property var p: Tessel.palette

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: pane.width
        spacing: 0

        Text {
            objectName: "title"
            Layout.bottomMargin: 6
            text: Strings.Folders.title
            font.pixelSize: 18
            font.bold: true
            color: pane.p.ink
        }
        WaitingRequestsGroup {
            objectName: "waitingGroup"
            model: pane.model
            pane: "folders"
            actions: pane.actions
        }
        Text {
            objectName: "intro"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            text: Strings.Folders.intro
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: pane.p.muted
        }
        TesselCard {
            objectName: "serveCard"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            TesselRow {
                title: Strings.Folders.serveCardTitle
                subtitle: Strings.Folders.serveCardSub
                trailing: Component {
                    TesselButton {
                        objectName: "addFolder"
                        kind: "primary"
                        text: Strings.Folders.serveMenu
                        onClicked: FoldersFace.serveFolder(pane.model)
                    }
                }
            }
        }
        TesselCard {
            objectName: "moveCard"
            visible: !!pane.face.moveOffer
            Layout.fillWidth: true
            TesselRow {
                title: Strings.Folders.moveTitle
                subtitle: Strings.Folders.moveSub
                leading: Component {
                    Squircle { tint: "teal"; symbol: "folder" }
                }
                trailing: Component {
                    TesselButton {
                        objectName: "moveFolders"
                        text: Strings.Folders.move
                        onClicked: pane.model.setSheet({case: "moveFromLocal"})
                    }
                }
            }
        }

        TesselGroupTitle {
            objectName: "localTitle"
            visible: !!pane.face.showsLocal
            text: Strings.Folders.onThisMac
        }
        TesselCard {
            objectName: "localCard"
            visible: !!pane.face.showsLocal
            Layout.fillWidth: true
            Repeater {
                // By count, so that a new snapshot updates the rows in place.
                model: pane.face.local ? pane.face.local.length : 0
                delegate: ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider { objectName: "divider"; visible: index > 0 }
                    FolderRow {
                        objectName: "local-" + row.id
                        model: pane.model
                        actions: pane.actions
                        row: pane.face.local[index] || ({})
                    }
                }
            }
        }

        TesselGroupTitle {
            objectName: "accountTitle"
            visible: !!pane.face.showsAccount
            text: pane.face.accountTitle || ""
        }
        TesselCard {
            objectName: "accountCard"
            visible: !!pane.face.showsAccount
            Layout.fillWidth: true
            Repeater {
                model: pane.face.account ? pane.face.account.length : 0
                delegate: ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider { objectName: "divider"; visible: index > 0 }
                    FolderRow {
                        objectName: "account-" + row.id
                        model: pane.model
                        actions: pane.actions
                        row: pane.face.account[index] || ({})
                    }
                }
            }
            TesselRowDivider {
                objectName: "viewOnlyDivider"
                visible: (pane.face.viewOnly || "") !== "" && pane.face.account.length > 0
            }
            RowLayout {
                objectName: "viewOnlyRow"
                visible: (pane.face.viewOnly || "") !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 11
                Text {
                    objectName: "viewOnlyText"
                    Layout.fillWidth: true
                    text: pane.face.viewOnly || ""
                    font.pixelSize: 13
                    color: pane.p.muted
                }
                TesselLink {
                    objectName: "openCorvanta"
                    text: Strings.Folders.openCorvanta
                    onClicked: pane.model.isSample ? pane.model.say(Strings.Folders.openCorvantaNote)
                                                   : Qt.openUrlExternally(Strings.Connect.keyPageURL)
                }
            }
        }

        BlockedFilesGroup {
            objectName: "blockedGroup"
            visible: !!pane.face.showsBlocked
            model: pane.model
            blocked: pane.face.blocked || []
        }

        TesselGroupTitle {
            objectName: "readAccessTitle"
            visible: pane.face.readAccess && pane.face.readAccess.length > 0
            text: Strings.Folders.readAccessTitle
        }
        TesselCard {
            objectName: "readAccessCard"
            visible: pane.face.readAccess && pane.face.readAccess.length > 0
            Layout.fillWidth: true
            TesselNoteRow { text: Strings.Folders.readAccessHelp }
            Repeater {
                model: pane.face.readAccess ? pane.face.readAccess.length : 0
                delegate: ColumnLayout {
                    id: access
                    readonly property var grant: pane.face.readAccess[index] || ({})
                    Layout.fillWidth: true
                    spacing: 0
                    TesselRowDivider {}
                    TesselRow {
                        objectName: "access-" + access.grant.id
                        title: access.grant.place || ""
                        subtitle: access.grant.pages || ""
                        leading: Component {
                            TesselSymbol { name: "folder"; size: 14; color: pane.p.muted }
                        }
                        // The face first, so that the test follows each snapshot.
                        trailing: pane.face.readAccess && pane.model.can("readAccess.remove") ? remove : null
                        Component {
                            id: remove
                            TesselButton {
                                objectName: "removeAccess-" + access.grant.id
                                text: Strings.Folders.readAccessRemove
                                Accessible.name: access.grant.removeLabel || ""
                                onClicked: pane.model.send("readAccess.remove", {id: access.grant.id})
                            }
                        }
                    }
                }
            }
        }
    }
}
