import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessel
import Fernwick.Settings

// One folder of the Folders pane, from its row value (FolderRows's row):
// for a folder on this computer its tile (with the sync mark when synced,
// "└" when it sits inside another), name and copy-path button, the parent
// line, the address link with its menu or the status, the waiting badge and
// the open buttons, and "More", which shows the folder's details under the
// line (FolderDetails) and asks through its FolderConfirmations; for a
// folder not here the plain row with "Set up…" or "Can't sync here". It
// acts only through the model and actions.
Item {
    id: folderRow
    property QtObject model
    property QtObject actions: null
    property var row: ({})
    readonly property var p: Tessel.palette
    readonly property bool sample: !!model && model.isSample
    readonly property alias menu: addressMenu
    property bool expanded: false
    readonly property alias confirmations: confirmations

    implicitWidth: (row.here ? full.implicitWidth : plain.implicitWidth)
    implicitHeight: row.here ? full.implicitHeight : plain.implicitHeight

    function openFolder() {
        if (sample) {
            if (actions) actions.openDashboard()
            return
        }
        model.send("dashboard.open", {route: row.dashboardRoute})
    }
    function revealFolder() {
        if (sample) model.say(row.finderNote)
        else model.send("folder.reveal", {id: row.id})
    }
    function copyFullPath() {
        if (row.copyText === "") return
        FoldersFace.copy(row.copyText)
        model.say(row.copiedNote)
    }
    // The note is said once the core has put the address on the clipboard;
    // a refusal says its own text through the model.
    function copyAddress() {
        if (sample) {
            FoldersFace.copy(row.address)
            model.say(row.addressNote)
            return
        }
        const note = row.addressNote
        const m = model
        m.submit("folder.copyAddress", {id: row.id}, outcome => {
            if (outcome && outcome.done) m.say(note)
            else if (outcome && outcome.refused) m.say(outcome.refused.text)
        })
    }
    function openLink() { Qt.openUrlExternally(row.link) }

    // The plain row of a folder that is not on this computer.
    TesselRow {
        id: plain
        objectName: "plainRow"
        visible: !folderRow.row.here
        width: folderRow.width
        title: folderRow.row.name || ""
        subtitle: folderRow.row.plainStatus || ""
        leading: Component {
            Squircle { tint: "slate"; symbol: "folder" }
        }
        trailing: folderRow.row.cannotSetUp ? cantSync : setUp
        Component {
            id: cantSync
            Text {
                objectName: "cantSync"
                text: Strings.Sync.viewOnly
                font.pixelSize: 13
                color: folderRow.p.muted
            }
        }
        Component {
            id: setUp
            TesselButton {
                objectName: "setUp"
                text: Strings.Folders.setUp
                onClicked: folderRow.model.setSheet({case: "teamSetup", folderID: folderRow.row.id})
            }
        }
    }

    Item {
        id: full
        visible: !!folderRow.row.here
        width: folderRow.width
        implicitWidth: line.implicitWidth + 28
        // The details sit inside the card's hairline border, clear of it at
        // the sides and below.
        implicitHeight: line.implicitHeight + 20 + (folderRow.expanded ? detailsLoader.implicitHeight + 1 : 0)
        RowLayout {
            id: line
            x: 14
            y: 10
            width: full.width - 28
            spacing: 11

            RowLayout {
                id: leadingStack
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Text {
                    objectName: "elbow"
                    visible: !!folderRow.row.elbow
                    text: Strings.Folders.elbow
                    font.pixelSize: 13
                    color: folderRow.p.faint
                }
                Squircle {
                    objectName: "tile"
                    tint: folderRow.row.tint || "sky"
                    symbol: "folder"
                    Rectangle {
                        objectName: "syncMark"
                        visible: !!folderRow.row.synced
                        width: 13
                        height: 13
                        radius: 6.5
                        x: parent.width - width + 4
                        y: parent.height - height + 4
                        color: TesselFixed.squircleSky[0]
                        border.width: 1.5
                        border.color: folderRow.p.card2
                        Accessible.name: Strings.Levels.synced
                        TesselSymbol {
                            anchors.centerIn: parent
                            name: "arrow.triangle.2.circlepath"
                            size: 7
                            color: TesselFixed.squircleInk
                        }
                    }
                }
            }

            ColumnLayout {
                id: middle
                Layout.fillWidth: true
                Layout.maximumWidth: Number.POSITIVE_INFINITY
                Layout.alignment: Qt.AlignTop
                spacing: 0
                RowLayout {
                    spacing: 6
                    Text {
                        objectName: "name"
                        text: folderRow.row.name || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: folderRow.p.ink
                        Layout.maximumWidth: Math.max(40, line.width - 280)
                        elide: Text.ElideRight
                    }
                    T.AbstractButton {
                        objectName: "copyPath"
                        implicitWidth: 18
                        implicitHeight: 18
                        Accessible.name: folderRow.row.copyLabel || ""
                        T.ToolTip.text: folderRow.row.copyHelp || ""
                        T.ToolTip.visible: hovered
                        contentItem: Item {
                            TesselSymbol {
                                anchors.centerIn: parent
                                name: "doc.on.doc"
                                size: 12
                                color: folderRow.p.muted
                            }
                        }
                        background: Item {}
                        onClicked: folderRow.copyFullPath()
                    }
                }
                Text {
                    objectName: "inside"
                    visible: !!folderRow.row.elbow
                    Layout.topMargin: 4
                    text: folderRow.row.inside || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: folderRow.p.muted
                }
                T.AbstractButton {
                    id: addressLink
                    objectName: "address"
                    visible: (folderRow.row.address || "") !== ""
                    Layout.topMargin: 5
                    enabled: (folderRow.row.link || "") !== ""
                    text: folderRow.row.address || ""
                    implicitWidth: addressText.implicitWidth
                    implicitHeight: addressText.implicitHeight
                    contentItem: Text {
                        id: addressText
                        text: addressLink.text
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        font.underline: addressLink.enabled && hover.hovered
                        color: folderRow.p.link
                    }
                    background: Item {}
                    HoverHandler {
                        id: hover
                        enabled: addressLink.enabled
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        enabled: addressLink.enabled
                        acceptedButtons: Qt.RightButton
                        onTapped: addressMenu.popup()
                    }
                    onClicked: folderRow.openLink()
                    T.Menu {
                        id: addressMenu
                        objectName: "addressMenu"
                        padding: 4
                        background: Rectangle {
                            implicitWidth: 160
                            radius: 6
                            color: folderRow.p.menuBg
                            border.color: folderRow.p.menuBorder
                        }
                        T.MenuItem {
                            objectName: "openLink"
                            text: Strings.Folders.openLink
                            implicitWidth: 152
                            implicitHeight: 24
                            leftPadding: 8
                            contentItem: Text { text: parent.text; font.pixelSize: 13; color: parent.highlighted ? folderRow.p.menuHiFg : folderRow.p.ink; verticalAlignment: Text.AlignVCenter }
                            background: Rectangle { radius: 4; color: parent.highlighted ? folderRow.p.menuHi : "transparent" }
                            onTriggered: folderRow.openLink()
                        }
                        T.MenuItem {
                            objectName: "copyAddress"
                            text: Strings.Folders.copyAddress
                            implicitWidth: 152
                            implicitHeight: 24
                            leftPadding: 8
                            contentItem: Text { text: parent.text; font.pixelSize: 13; color: parent.highlighted ? folderRow.p.menuHiFg : folderRow.p.ink; verticalAlignment: Text.AlignVCenter }
                            background: Rectangle { radius: 4; color: parent.highlighted ? folderRow.p.menuHi : "transparent" }
                            onTriggered: folderRow.copyAddress()
                        }
                    }
                }
                Text {
                    objectName: "status"
                    visible: (folderRow.row.status || "") !== ""
                    Layout.topMargin: 4
                    text: folderRow.row.status || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    font.pixelSize: 13
                    color: folderRow.p.muted
                }
            }

            RowLayout {
                id: trailingStack
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: false
                spacing: 8
                TesselBadge {
                    objectName: "badge"
                    visible: (folderRow.row.waiting || 0) >= 1
                    count: folderRow.row.waiting || 0
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    Layout.fillWidth: false
                    spacing: 6
                    TesselButton {
                        objectName: "openInDashboard"
                        Layout.fillWidth: true
                        text: Strings.Folders.openInDashboard
                        onClicked: folderRow.openFolder()
                    }
                    TesselButton {
                        objectName: "reveal"
                        Layout.fillWidth: true
                        visible: folderRow.sample || (!!folderRow.row.id && folderRow.model.can("folder.reveal"))
                        text: Strings.Folders.openInFinder
                        onClicked: folderRow.revealFolder()
                    }
                    // Under the open buttons, so that every row keeps one
                    // height and the list's estimate of its length holds.
                    TesselButton {
                        id: moreToggle
                        objectName: "more"
                        Layout.alignment: Qt.AlignRight
                        symbol: folderRow.expanded ? "chevron.down" : "chevron.right"
                        text: Strings.Folders.more
                        onClicked: folderRow.expanded = !folderRow.expanded
                    }
                }
            }
        }
        Loader {
            id: detailsLoader
            objectName: "details"
            active: folderRow.expanded
            x: 1
            y: line.implicitHeight + 20
            width: full.width - 2
            sourceComponent: FolderDetails {
                objectName: "folderDetails"
                model: folderRow.model
                d: folderRow.model ? FolderDetailsFace.details(folderRow.model, folderRow.row.id || "", folderRow.model.snapshot,
                                                               folderRow.model.pendingRev)
                                   : ({})
                onAsk: kind => confirmations.alert = {kind: kind}
            }
        }
        FolderConfirmations {
            id: confirmations
            model: folderRow.model
            folderID: folderRow.row.id || ""
        }
    }
}
