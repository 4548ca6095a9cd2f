import QtQuick
import QtQuick.Layouts
import Tessel

// While an app is not asked about again after its code changes: the row
// that says so, and the button that ends it.
TesselRow {
    id: section
    property var app: ({})
    property Item owner

    objectName: "followRow"
    visible: !!app && app.follows === true
    Layout.fillWidth: true
    title: Strings.Apps.followsRow
    leading: Component {
        TesselSymbol { name: "checkmark.circle"; size: 13; color: section.p.muted }
    }
    trailing: Component {
        TesselButton {
            objectName: "unfollow"
            kind: "plain"
            text: Strings.Apps.askAgainOnCodeChanges
            onClicked: section.owner.send("app.unfollow", { "id": section.app.id })
        }
    }
}
