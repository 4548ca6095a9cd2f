import QtQuick
import Tessel
import Fernwick.Settings
import Fernwick.Apps

// The Apps pane's eight confirmations: seven alerts and the chooser that
// points a missing app at its HTML file again. Each is open while its
// field of the pane holds a copy of the record it is about (the danger
// question while its flag is set); going away by any means empties the
// field (after the confirming button has read it), and the confirming
// button sends one action built from the copy.
Item {
    id: confirmations
    property Item pane

    // Empties a field once its alert has gone, unless it was filled again
    // meanwhile.
    function clearLater(field) {
        const was = pane[field]
        Qt.callLater(() => {
            if (pane[field] === was) pane[field] = field === "dangerAsk" ? false : null
        })
    }

    Connections {
        target: confirmations.pane
        function onRenamingChanged() {
            if (!pane.renaming) return
            renameAlert.fieldText = pane.newName
            renameAlert.open()
        }
        function onUninstallingChanged() { if (pane.uninstalling) uninstallAlert.open() }
        function onRemovingGrantChanged() { if (pane.removingGrant) grantAlert.open() }
        function onRevokingChanged() { if (pane.revoking) revokeAlert.open() }
        function onSharedOffAppChanged() { if (pane.sharedOffApp) sharedOffAlert.open() }
        function onDangerAskChanged() { if (pane.dangerAsk) dangerAlert.open() }
        function onRemovingPageChanged() { if (pane.removingPage) pageAlert.open() }
        function onLocatingChanged() {
            const asked = pane.locating
            if (!asked) return
            AppsFace.chooseFile(pane.model, function(path) {
                if (pane.locating && path) pane.send("app.locate", { "id": pane.locating.id, "path": path })
                if (pane.locating === asked) pane.locating = null
            })
        }
    }

    SettingsAlert {
        id: renameAlert
        objectName: "renameAlert"
        title: AppsFace.renameTitle(pane.renaming)
        message: Strings.Apps.renameNote
        messageFormat: Text.PlainText
        cancelFirst: false
        actionKind: "primary"
        actionTitle: Strings.Apps.renameConfirm
        cancelTitle: Strings.Apps.renameCancel
        hasField: true
        fieldPlaceholder: Strings.Apps.renameField
        onFieldTextChanged: pane.newName = fieldText
        onConfirmed: {
            const app = pane.renaming
            pane.renaming = null
            if (app) pane.send("app.rename", { "id": app.id, "name": pane.newName })
        }
        onClosed: confirmations.clearLater("renaming")
    }
    SettingsAlert {
        id: uninstallAlert
        objectName: "uninstallAlert"
        title: AppsFace.uninstallTitle(pane.uninstalling)
        message: AppsFace.uninstallMessage(pane.uninstalling)
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.uninstallConfirm
        cancelTitle: Strings.Apps.uninstallCancel
        onConfirmed: {
            const app = pane.uninstalling
            pane.uninstalling = null
            if (app) pane.send("app.uninstall", { "id": app.id })
        }
        onClosed: confirmations.clearLater("uninstalling")
    }
    SettingsAlert {
        id: grantAlert
        objectName: "grantAlert"
        title: AppsFace.grantRemoveTitle(pane.removingGrant)
        message: Strings.Apps.serviceGrantRemoveBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.pageRemoveConfirm
        cancelTitle: Strings.Apps.pageRemoveCancel
        onConfirmed: {
            const grant = pane.removingGrant
            pane.removingGrant = null
            if (grant) pane.send("serviceGrant.remove", { "id": grant.id })
        }
        onClosed: confirmations.clearLater("removingGrant")
    }
    SettingsAlert {
        id: revokeAlert
        objectName: "revokeAlert"
        title: AppsFace.revokeAllTitle(pane.revoking)
        message: Strings.Apps.revokeAllBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.revokeAllConfirm
        cancelTitle: Strings.Apps.revokeAllCancel
        onConfirmed: {
            const app = pane.revoking
            pane.revoking = null
            if (app) pane.send("app.revokeAll", { "id": app.id })
        }
        onClosed: confirmations.clearLater("revoking")
    }
    SettingsAlert {
        id: sharedOffAlert
        objectName: "sharedOffAlert"
        readonly property var question: AppsFace.sharedOffQuestion(pane.sharedOffApp)
        title: question.title || ""
        message: question.message || ""
        messageFormat: Text.PlainText
        actionKind: "primary"
        actionTitle: question.confirm || ""
        cancelTitle: Strings.FolderPage.cancel
        onConfirmed: {
            const app = pane.sharedOffApp
            pane.sharedOffApp = null
            if (app) pane.send("app.setShared", { "id": app.id, "on": false })
        }
        onClosed: confirmations.clearLater("sharedOffApp")
    }
    SettingsAlert {
        id: dangerAlert
        objectName: "dangerAlert"
        readonly property var question: AppsFace.dangerQuestion()
        title: question.title || ""
        message: question.message || ""
        messageFormat: Text.PlainText
        actionTitle: question.confirm || ""
        cancelTitle: Strings.FolderPage.cancel
        onConfirmed: {
            const asked = pane.dangerAsk
            pane.dangerAsk = false
            if (asked) pane.send("apps.setDanger", { "on": true })
        }
        onClosed: confirmations.clearLater("dangerAsk")
    }
    SettingsAlert {
        id: pageAlert
        objectName: "pageAlert"
        title: AppsFace.pageRemoveTitle(pane.removingPage)
        message: Strings.Apps.pageRemoveBody
        messageFormat: Text.PlainText
        cancelFirst: false
        actionTitle: Strings.Apps.pageRemoveConfirm
        cancelTitle: Strings.Apps.pageRemoveCancel
        onConfirmed: {
            const grant = pane.removingPage
            pane.removingPage = null
            if (grant) pane.send("page.revoke", { "id": grant.id })
        }
        onClosed: confirmations.clearLater("removingPage")
    }
}
