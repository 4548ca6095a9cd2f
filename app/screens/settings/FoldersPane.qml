import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The Folders pane: its title, the waiting questions about folders, the
// intro, the serve card, the move card when offered, then as one list the
// folders on this computer in tree order, the account's folders while
// connected, the blocked HTML files and the folders pages may read, each
// group's title a row of it. Stateless over the model's snapshot. The list
// makes only the rows in view of viewport (the scroller the pane sits at the
// top of, when it has one; all of them when not), and a new snapshot redraws
// only the rows that changed (FolderRows).
Item {
    id: foldersPane
    property QtObject model
    property QtObject actions: null
    property Flickable viewport: null
    // The folder whose details start open, "*" for every folder.
    property string opensFolders: ""
    readonly property var p: Tessel.palette

    implicitHeight: list.contentHeight

    FolderRows {
        id: rows
        source: foldersPane.model
    }

    ViewportList {
        id: list
        objectName: "folderList"
        width: foldersPane.width
        viewport: foldersPane.viewport
        model: rows

        header: ColumnLayout {
            width: list.width
            spacing: 0

            Text {
                objectName: "title"
                Layout.bottomMargin: 6
                text: Strings.Folders.title
                font.pixelSize: 18
                font.bold: true
                color: foldersPane.p.ink
            }
            WaitingRequestsGroup {
                objectName: "waitingGroup"
                model: foldersPane.model
                pane: "folders"
                actions: foldersPane.actions
            }
            Text {
                objectName: "intro"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                text: Strings.Folders.intro
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: foldersPane.p.muted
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
                            onClicked: FoldersFace.serveFolder(foldersPane.model)
                        }
                    }
                }
            }
            TesselCard {
                objectName: "moveCard"
                visible: !!foldersPane.model && !!foldersPane.model.snapshot.localMoveOffer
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
                            onClicked: foldersPane.model.setSheet({case: "moveFromLocal"})
                        }
                    }
                }
            }
        }

        delegate: FolderPaneCell {
            width: list.width
            model: foldersPane.model
            actions: foldersPane.actions
            opens: foldersPane.opensFolders
        }
    }
}
