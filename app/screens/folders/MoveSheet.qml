import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// The sheet that brings Corvanta Local's folders over: the folders the core
// offers, each ticked until the person unticks it, with why one stayed
// behind; what stands in the way (Corvanta Local still running, with its
// Quit); what comes along; and the sync key when the core needs one.
// "Add folders" takes the key out of the field, connects it first when
// needed and asks the core to move the ticked folders in the offer's
// order; a move the core took opens the moved sheet, a refusal is said as
// a note. Which folders are unticked, the key and whether a move runs are
// the sheet's own; everything else is read from the snapshot as it comes.
TesselDialog {
    id: dialog
    objectName: "moveSheet"
    property QtObject model
    property var unchecked: []
    property string key: ""
    property bool moving: false

    readonly property var snap: model ? model.snapshot : null
    readonly property var blockers: snap && snap.moveBlockers ? snap.moveBlockers : ({})
    readonly property bool needsKey: !!blockers.needsKey
    readonly property var offered: MoveSheetsFace.folders(model, unchecked, snap)
    readonly property bool canMove: MoveSheetsFace.canMove(model, unchecked, key, moving, snap)

    function toggle(id) {
        const at = unchecked.indexOf(id)
        unchecked = at >= 0 ? unchecked.filter(u => u !== id) : unchecked.concat([id])
    }
    function move(ids, connectFirst) {
        const taken = key
        key = ""
        moving = true
        MoveSheetsFace.move(model, ids, connectFirst, taken, dialog, () => { dialog.moving = false })
    }

    title: Strings.Move.title
    titleSize: 17
    dialogWidth: 520

    TesselCard {
        objectName: "folders"
        Layout.fillWidth: true
        Layout.topMargin: 12
        kind: "plain"
        Repeater {
            model: dialog.offered
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                TesselRowDivider { visible: index > 0; Layout.fillWidth: true }
                MoveFolderRow {
                    objectName: "folder-" + modelData.id
                    on: modelData.on
                    name: modelData.name
                    mapping: modelData.mapping
                    stayed: modelData.stayed
                    onClicked: dialog.toggle(modelData.id)
                }
            }
        }
    }
    TesselGroupTitle {
        objectName: "beforeYouMove"
        visible: !!dialog.blockers.localRunning
        text: Strings.Move.beforeYouMove
    }
    TesselCard {
        objectName: "localRunning"
        visible: !!dialog.blockers.localRunning
        Layout.fillWidth: true
        kind: "warn"
        TesselRow {
            title: Strings.Move.localRunning
            trailing: Component {
                TesselButton {
                    objectName: "quitLocal"
                    kind: "plain"
                    text: Strings.Move.quitLocal
                    onClicked: dialog.model.send("move.quitLocal")
                }
            }
        }
    }
    TesselGroupTitle {
        text: Strings.Move.comesAlong
    }
    Text {
        objectName: "comesAlong"
        Layout.fillWidth: true
        Layout.leftMargin: 3
        Layout.rightMargin: 3
        text: MoveSheetsFace.comesAlong(dialog.model, dialog.snap)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        lineHeightMode: Text.FixedHeight
        lineHeight: comesAlongMetrics.lineSpacing + 2
        color: Tessel.palette.muted
        FontMetrics {
            id: comesAlongMetrics
            font.pixelSize: 13
        }
    }
    TesselField {
        objectName: "keyField"
        visible: dialog.needsKey
        Layout.topMargin: 14
        label: Strings.Connect.syncKey
        TesselInput {
            objectName: "key"
            mono: true
            secure: true
            placeholderText: Strings.Connect.keyPlaceholder
            text: dialog.key
            onTextEdited: dialog.key = text
        }
        TesselButton {
            objectName: "paste"
            kind: "plain"
            text: Strings.Connect.paste
            onClicked: dialog.key = MoveSheetsFace.clipboardText()
        }
    }

    buttons: [
        TesselButton {
            objectName: "notNow"
            kind: "plain"
            text: Strings.Move.notNow
            onClicked: if (dialog.model) dialog.model.setSheet(null)
        },
        TesselButton {
            objectName: "addFolders"
            kind: "primary"
            text: Strings.Move.moveFolders
            enabled: dialog.canMove
            opacity: enabled ? (down ? 0.85 : 1) : 0.42
            onClicked: dialog.move(MoveSheetsFace.ticked(dialog.model, dialog.unchecked), dialog.needsKey)
        }
    ]
}
