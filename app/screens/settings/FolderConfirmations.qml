import QtQuick
import Tessel
import Fernwick.Settings

// The questions a folder view asks before it takes something away. The
// view writes alert ({kind}, or {kind: "stopTrustingUnsaved", documents})
// and the matching question shows; any answer clears it. Removing goes to
// the core and waits: "confirm-sync-stop" asks again in the synced form,
// "unsaved-edits" asks whether to discard the edits, another refusal says
// its text. Disconnecting and the shared switch's question send at once.
// The box is made only once a question is asked, so that a row costs
// nothing for it until then.
Item {
    id: confirmations
    property QtObject model
    property string folderID
    property var alert: null
    readonly property var question: alert && model
        ? FolderDetailsFace.question(model, folderID, alert.kind, alert.documents || []) : ({})
    // The question box, made the first time something is asked.
    readonly property var box: boxLoader.item

    width: 0
    height: 0
    onAlertChanged: if (alert) {
        boxLoader.active = true
        boxLoader.item.open()
    }

    function runStopTrusting(confirmed, force) {
        const self = confirmations
        const m = model
        m.submit("folder.stopTrusting", {id: folderID, confirmed: confirmed, force: force}, outcome => {
            const r = outcome ? outcome.refused : null
            if (!r) return
            if (r.code === "confirm-sync-stop") self.alert = {kind: "stopTrustingSync"}
            else if (r.code === "unsaved-edits") self.alert = {kind: "stopTrustingUnsaved", documents: r.documents || []}
            else if (r.text !== "") m.say(r.text)
        })
    }

    Loader {
        id: boxLoader
        active: false
        sourceComponent: SettingsAlert {
            objectName: "folderAlert"
            title: confirmations.question.title || ""
            message: confirmations.question.message || ""
            messageFormat: Text.PlainText
            actionTitle: confirmations.question.confirm || ""
            actionKind: confirmations.question.danger ? "danger" : "primary"
            cancelTitle: Strings.FolderPage.cancel
            onCancelled: confirmations.alert = null
            onConfirmed: {
                const kind = confirmations.alert ? confirmations.alert.kind : ""
                const id = confirmations.folderID
                confirmations.alert = null
                if (kind === "stopTrusting" || kind === "stopTrustingSync") confirmations.runStopTrusting(true, false)
                else if (kind === "stopTrustingUnsaved") confirmations.runStopTrusting(true, true)
                else if (kind === "disconnect") confirmations.model.send("folder.setSynced", {id: id, on: false})
                else if (kind === "sharedOff") confirmations.model.send("folder.setShared", {id: id, on: false})
            }
        }
    }
}
