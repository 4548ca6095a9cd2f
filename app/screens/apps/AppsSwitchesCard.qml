import QtQuick
import QtQuick.Layouts
import Tessel

// The Apps pane's three switches: HTML file apps, reading apps from
// elsewhere with AI (while apps are allowed) and treating apps from
// elsewhere as one's own. Each shows the snapshot's value; turning the last
// on asks first through the pane's danger question.
TesselCard {
    id: card
    property Item pane
    readonly property var prefs: pane ? pane.prefs : ({})

    objectName: "switchesCard"
    TesselRow {
        objectName: "appsRow"
        title: Strings.Apps.showInstall
        subtitle: Strings.Apps.showInstallSub
        trailing: Component {
            TesselSwitch {
                objectName: "appsSwitch"
                text: Strings.Apps.showInstall
                checked: card.prefs.pageApps === true
                onToggled: {
                    const on = checked
                    checked = Qt.binding(() => card.prefs.pageApps === true)
                    card.pane.send("prefs.set", { "key": "pageApps", "value": on })
                }
            }
        }
    }
    TesselRowDivider {
        objectName: "aiReadDivider"
        visible: card.prefs.pageApps === true
    }
    TesselRow {
        objectName: "aiReadRow"
        visible: card.prefs.pageApps === true
        title: Strings.Apps.aiRead
        subtitle: Strings.Apps.aiReadSub
        trailing: Component {
            TesselSwitch {
                objectName: "aiReadSwitch"
                text: Strings.Apps.aiRead
                checked: card.prefs.aiReadApps === true
                onToggled: {
                    const on = checked
                    checked = Qt.binding(() => card.prefs.aiReadApps === true)
                    card.pane.send("prefs.set", { "key": "aiReadApps", "value": on })
                }
            }
        }
    }
    TesselRowDivider { objectName: "dangerDivider" }
    TesselRow {
        objectName: "dangerRow"
        title: Strings.Apps.dangerTitle
        subtitle: Strings.Apps.dangerSub
        trailing: Component {
            TesselSwitch {
                objectName: "dangerSwitch"
                text: Strings.Apps.dangerTitle
                checked: card.prefs.dangerApps === true
                onToggled: {
                    const on = checked
                    checked = Qt.binding(() => card.prefs.dangerApps === true)
                    // Turning it on asks first; off goes at once.
                    if (on) card.pane.dangerAsk = true
                    else card.pane.send("apps.setDanger", { "on": false })
                }
            }
        }
    }
}
