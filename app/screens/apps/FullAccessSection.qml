import QtQuick
import QtQuick.Layouts
import Tessel

// Full access allowed to an app, with Revoke; nothing without it.
TesselRow {
    id: section
    property var app: ({})
    property Item owner

    objectName: "fullAccessRow"
    visible: !!app && !!app.fullAccess
    Layout.fillWidth: true
    title: app && app.fullAccess ? app.fullAccess : ""
    leading: Component {
        TesselSymbol { name: "lock.open"; size: 13; color: section.p.muted }
    }
    trailing: Component {
        TesselButton {
            objectName: "revokeFullAccess"
            kind: "plain"
            text: Strings.Apps.revoke
            onClicked: section.owner.send("app.revokePower", { "id": section.app.id, "key": "full-access" })
        }
    }
}
