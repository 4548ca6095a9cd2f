import QtQuick
import QtQuick.Layouts
import Tessel

// The Ask AI switch of an app: on while the app's Never choices hold no
// "ai"; flipping it asks the core, and the switch shows the snapshot.
TesselRow {
    id: section
    property var app: ({})
    property Item owner
    readonly property bool on: !!app && !!app.askAI && app.askAI.on === true

    objectName: "askAIRow"
    Layout.fillWidth: true
    title: Strings.Apps.askAITitle
    subtitle: app && app.askAI ? app.askAI.subtitle : ""
    trailing: Component {
        TesselSwitch {
            objectName: "askAISwitch"
            text: Strings.Apps.askAITitle
            checked: section.on
            onToggled: {
                const on = checked
                checked = Qt.binding(() => section.on)
                section.owner.send("app.setAskAI", { "id": section.app.id, "on": on })
            }
        }
    }
}
