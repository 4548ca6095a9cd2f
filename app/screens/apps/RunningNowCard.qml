import QtQuick
import QtQuick.Layouts
import Tessel

// What installed apps run now: a row for each run with its running time
// (as of the pane's last redraw) and Stop, which asks nothing first; after
// them, while an agent turn runs, the note that stopping leaves the
// terminal session running.
TesselCard {
    id: card
    property Item pane
    readonly property var runs: pane && pane.lists.running ? pane.lists.running : []
    readonly property var p: Tessel.palette

    Repeater {
        model: card.runs.length
        delegate: ColumnLayout {
            id: runEntry
            required property int index
            readonly property var run: runLine.value
            PaneLine {
                id: runLine
                lines: card.runs
                index: runEntry.index
            }
            Layout.fillWidth: true
            spacing: 0
            TesselRowDivider {
                objectName: "divider"
                visible: runEntry.index > 0
            }
            TesselRow {
                objectName: "run-" + runEntry.run.id
                title: runEntry.run.title || ""
                subtitle: runEntry.run.subtitle || ""
                leading: Component {
                    TesselSymbol {
                        objectName: "runIcon"
                        name: runEntry.run.icon || "sparkles"
                        size: 14
                        color: card.p.muted
                    }
                }
                trailing: Component {
                    TesselButton {
                        objectName: "stop-" + runEntry.run.id
                        kind: "plain"
                        text: Strings.Apps.stop
                        onClicked: card.pane.stop(runEntry.run)
                    }
                }
            }
        }
    }
    TesselRowDivider {
        objectName: "agentNoteDivider"
        visible: !!card.pane && card.pane.lists.agentTurn === true
    }
    TesselNoteRow {
        objectName: "agentNote"
        visible: !!card.pane && card.pane.lists.agentTurn === true
        text: Strings.AgentSessions.runningTurnStopNote
    }
}
