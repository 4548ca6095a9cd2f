import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The Sync pane with an account connected: the heading, the card while the
// hosted service refuses the key, the account card (who, which key, the
// status with pause or resume, replace key and disconnect, the note when
// the key is kept in a file) and the account's folders. syncPane is the
// SyncPane, whose model it reads and whose questions it opens.
ColumnLayout {
    id: view
    property Item syncPane
    readonly property QtObject model: syncPane ? syncPane.model : null
    readonly property var p: Tessel.palette
    readonly property var account: SyncFace.account(model, model ? model.snapshot : null)

    spacing: 0

    Text {
        objectName: "syncHeading"
        Layout.bottomMargin: 12
        text: "Sync"
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        color: view.p.ink
    }

    TesselCard {
        objectName: "refusedCard"
        visible: view.account.keyRefused === true
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        kind: "err"
        TesselRow {
            title: Strings.Sync.keyRefusedTitle
            subtitle: Strings.Sync.keyRefusedSub
            trailing: Component {
                TesselButton {
                    objectName: "reconnect"
                    kind: "primary"
                    text: Strings.Sync.reconnect
                    onClicked: view.model.setSheet({ "case": "connect" })
                }
            }
        }
    }

    TesselCard {
        objectName: "accountCard"
        Layout.fillWidth: true
        TesselRow {
            objectName: "accountRow"
            title: view.account.title || ""
            subtitle: view.account.subtitle || ""
            leading: Component {
                SyncAvatar { letter: view.account.avatar || "" }
            }
            trailing: Component {
                RowLayout {
                    spacing: 8
                    TesselButton {
                        objectName: "replaceKey"
                        kind: "plain"
                        text: Strings.Sync.replaceKey
                        onClicked: {
                            if (view.syncPane.sample) view.model.say(Strings.Sync.wouldReplaceKey)
                            else view.model.setSheet({ "case": "connect" })
                        }
                    }
                    TesselButton {
                        objectName: "disconnect"
                        kind: "plain"
                        text: Strings.Sync.disconnect
                        onClicked: view.syncPane.confirmDisconnect = true
                    }
                }
            }
        }
        TesselRow {
            objectName: "statusRow"
            title: Strings.Sync.syncing
            subtitle: view.account.status || ""
            trailing: Component {
                TesselButton {
                    objectName: "pauseResume"
                    kind: "plain"
                    text: view.account.paused ? Strings.Panel.resumeSyncing : Strings.Panel.pauseSyncing
                    // The snapshot as it is at the click.
                    onClicked: {
                        const snap = view.model.snapshot
                        view.model.send("sync.setPaused", { paused: !(snap && snap.sync && snap.sync.paused) })
                    }
                }
            }
        }
        TesselRowDivider { visible: view.account.keyInFile === true }
        TesselNoteRow {
            objectName: "keyInFile"
            visible: view.account.keyInFile === true
            text: Strings.Sync.keyInFile
        }
    }

    SyncFoldersGroup {
        Layout.fillWidth: true
        syncPane: view.syncPane
    }
}
