import QtQuick
import Tessel
import Fernwick.Settings

// The Sync pane: by the snapshot's sync.connected alone, what sync offers
// with the steps of connecting, or the connected account with its folders.
// It reads the model and acts through it; its own state is the open
// question: confirmDisconnect, and stopSyncingFolder, the copy of the
// folder row whose stop-syncing question shows (null for none).
Item {
    id: pane
    property QtObject model
    property QtObject actions: null

    property bool confirmDisconnect: false
    property var stopSyncingFolder: null

    readonly property var snap: model ? model.snapshot : null
    readonly property bool connected: !!snap && !!snap.sync && snap.sync.connected === true
    readonly property bool sample: !!model && model.isSample

    implicitHeight: state.item ? state.item.implicitHeight : 0

    function send(type, args) { if (pane.model) pane.model.send(type, args) }
    function openDashboard() { if (pane.actions) pane.actions.openDashboard() }
    function openURL(url) {
        if (url !== "" && pane.actions && pane.actions.openURL) pane.actions.openURL(url)
    }

    onConfirmDisconnectChanged: if (confirmDisconnect) disconnectAlert.open()
    onStopSyncingFolderChanged: if (stopSyncingFolder !== null) stopAlert.open()

    Loader {
        id: state
        width: pane.width
        sourceComponent: pane.connected ? connectedState : notConnectedState
    }
    Component {
        id: notConnectedState
        SyncNotConnected { model: pane.model }
    }
    Component {
        id: connectedState
        SyncConnected { syncPane: pane }
    }

    SettingsAlert {
        id: disconnectAlert
        objectName: "disconnectAlert"
        title: Strings.Sync.disconnectTitle
        message: Strings.Sync.disconnectMessage
        messageFormat: Text.PlainText
        actionTitle: Strings.Sync.disconnectConfirm
        onConfirmed: pane.send("sync.disconnect")
        onClosed: pane.confirmDisconnect = false
    }
    // The question keeps the copy made when it opened; closing it any way
    // clears the copy, after the confirming button sent from it.
    SettingsAlert {
        id: stopAlert
        objectName: "stopSyncingAlert"
        title: SyncFace.stopSyncingTitle(pane.stopSyncingFolder || ({}))
        message: SyncFace.stopSyncingMessage(pane.stopSyncingFolder || ({}))
        messageFormat: Text.PlainText
        actionTitle: Strings.Folders.stopSyncing
        onConfirmed: {
            const held = pane.stopSyncingFolder
            pane.stopSyncingFolder = null
            if (held) pane.send("folder.setSynced", { id: held.id, on: false })
        }
        onCancelled: pane.stopSyncingFolder = null
    }
}
