import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings

// One row of the Folders pane's list (FolderRows): a group's title, or a
// row of its card with its piece of the card behind it (the rounded top
// for the first row, the bottom for the last) and, but for the first, the
// hairline above it. A folder is a FolderRow; the view-only line, a blocked
// file with "Ask again", the read access help and a grant with "Remove
// access" are drawn here. It acts only through the model.
Item {
    id: cell
    required property string kind
    required property string group
    required property bool first
    required property bool last
    required property var row
    property QtObject model
    property QtObject actions: null
    // The folder whose details start open, "*" for every folder.
    property string opens: ""
    readonly property var p: Tessel.palette
    readonly property bool carded: kind !== "title"
    readonly property bool divided: carded && !first

    height: (divided ? 1 : 0) + body.height

    CardPiece {
        visible: cell.carded
        width: cell.width
        height: cell.height
        first: cell.first
        last: cell.last
    }
    TesselRowDivider {
        objectName: cell.kind === "viewOnly" ? "viewOnlyDivider" : "divider"
        visible: cell.divided
        width: cell.width
    }
    Loader {
        id: body
        y: cell.divided ? 1 : 0
        width: cell.width
        sourceComponent: cell.kind === "title" ? title
                         : cell.kind === "folder" ? folder
                         : cell.kind === "viewOnly" ? viewOnly
                         : cell.kind === "blocked" ? blocked
                         : cell.kind === "accessHelp" ? accessHelp
                         : cell.kind === "access" ? access : null
    }

    Component {
        id: title
        TesselGroupTitle {
            objectName: cell.group + "Title"
            text: cell.group === "local" ? Strings.Folders.onThisMac
                  : cell.group === "blocked" ? Strings.Programs.blockedDocuments
                  : cell.group === "readAccess" ? Strings.Folders.readAccessTitle : (cell.row.text || "")
        }
    }
    Component {
        id: folder
        FolderRow {
            objectName: cell.group + "-" + (cell.row.id || "")
            model: cell.model
            actions: cell.actions
            row: cell.row
            expanded: cell.opens !== "" && (cell.opens === "*" || cell.opens === (cell.row.id || ""))
        }
    }
    Component {
        id: viewOnly
        Item {
            objectName: "viewOnlyRow"
            implicitHeight: line.implicitHeight + 20
            RowLayout {
                id: line
                x: 14
                y: 10
                width: parent.width - 28
                spacing: 11
                Text {
                    objectName: "viewOnlyText"
                    Layout.fillWidth: true
                    text: cell.row.text || ""
                    font.pixelSize: 13
                    color: cell.p.muted
                }
                TesselLink {
                    objectName: "openCorvanta"
                    text: Strings.Folders.openCorvanta
                    onClicked: cell.model.isSample ? cell.model.say(Strings.Folders.openCorvantaNote)
                                                   : Qt.openUrlExternally(Strings.Connect.keyPageURL)
                }
            }
        }
    }
    Component {
        id: blocked
        TesselRow {
            objectName: "blocked-" + (cell.row.entry || "")
            // The model's sample flag first, so that this follows each snapshot.
            readonly property bool asks: !!cell.model && (cell.model.isSample || cell.model.can("program.askAgain"))
            title: cell.row.title || ""
            subtitle: cell.row.entry || ""
            leading: Component {
                TesselSymbol { name: "doc"; size: 14; color: cell.p.muted }
            }
            trailing: asks ? askAgain : null
            Component {
                id: askAgain
                TesselButton {
                    objectName: "askAgain-" + (cell.row.entry || "")
                    text: Strings.Programs.askAgain
                    // A refusal is the model's to keep; no note.
                    onClicked: cell.model.submit("program.askAgain",
                                                 {programID: "document-trust", documentID: cell.row.entry}, () => {})
                }
            }
        }
    }
    Component {
        id: accessHelp
        TesselNoteRow { text: Strings.Folders.readAccessHelp }
    }
    Component {
        id: access
        TesselRow {
            objectName: "access-" + (cell.row.id || "")
            // The snapshot first, so that this follows each snapshot.
            readonly property bool removes: !!cell.model && !!cell.model.snapshot && cell.model.can("readAccess.remove")
            title: cell.row.place || ""
            subtitle: cell.row.pages || ""
            leading: Component {
                TesselSymbol { name: "folder"; size: 14; color: cell.p.muted }
            }
            trailing: removes ? remove : null
            Component {
                id: remove
                TesselButton {
                    objectName: "removeAccess-" + (cell.row.id || "")
                    text: Strings.Folders.readAccessRemove
                    Accessible.name: cell.row.removeLabel || ""
                    onClicked: cell.model.send("readAccess.remove", {id: cell.row.id})
                }
            }
        }
    }
}
