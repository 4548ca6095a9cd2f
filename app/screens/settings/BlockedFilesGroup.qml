import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// The HTML files the person's answer keeps blocked, each with "Ask again",
// which has the core put the question once more; nothing while none is
// blocked. blocked is the pane's list of {entry, title}.
ColumnLayout {
    id: group
    property QtObject model
    property var blocked: []
    readonly property var p: Tessel.palette
    readonly property bool asks: !!model && (model.isSample || model.can("program.askAgain"))

    Layout.fillWidth: true
    spacing: 0
    TesselGroupTitle {
        objectName: "blockedTitle"
        text: Strings.Programs.blockedDocuments
    }
    TesselCard {
        objectName: "blockedCard"
        Layout.fillWidth: true
        Repeater {
            model: group.blocked.length
            delegate: ColumnLayout {
                id: entry
                readonly property var doc: group.blocked[index] || ({})
                Layout.fillWidth: true
                spacing: 0
                TesselRowDivider { visible: index > 0 }
                TesselRow {
                    objectName: "blocked-" + entry.doc.entry
                    title: entry.doc.title || ""
                    subtitle: entry.doc.entry || ""
                    leading: Component {
                        TesselSymbol { name: "doc"; size: 14; color: group.p.muted }
                    }
                    trailing: group.asks ? askAgain : null
                    Component {
                        id: askAgain
                        TesselButton {
                            objectName: "askAgain-" + entry.doc.entry
                            text: Strings.Programs.askAgain
                            // A refusal is the model's to keep; no note.
                            onClicked: group.model.submit("program.askAgain",
                                                          {programID: "document-trust", documentID: entry.doc.entry},
                                                          () => {})
                        }
                    }
                }
            }
        }
    }
}
