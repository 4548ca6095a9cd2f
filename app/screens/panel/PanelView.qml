import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Panel

// The tray's panel: what waits for the person (Answer or Review), the
// recent HTML files, opening a file and the dashboard, installing an app,
// the sync line with its pause, the stopped core, the update's restart, the
// menu (the gear) and Quit. It holds no state of its own: every value comes
// from the model's snapshot through PanelTexts, every action goes out
// through its signals or the model. It lays itself out at its own size,
// 340 wide and as high as its content.
Item {
    id: view
    property QtObject model
    signal openMenu()
    signal openDashboard()
    signal openSettings(string pane)
    signal answer(string itemID)
    signal quit()
    signal openFile()
    signal installApp()
    signal restartToUpdate()
    signal openDocument(string documentID)

    readonly property var p: Tessel.palette
    readonly property var values: PanelTexts.panel(view.model, view.model ? view.model.snapshot : null,
                                                   view.model ? view.model.updaterRev : 0)
    // The panel lists this many waiting items and recent HTML files at
    // most, so that it stays on the screen however much waits. The rows are
    // counted, not listed, as the Repeaters' models: a new snapshot with as
    // many rows updates their texts in place and makes no rows anew.
    readonly property int waitingRows: 6
    readonly property int documentRows: 5
    // As int properties, these change (and their Repeaters make their rows
    // anew) only when the number of rows does.
    readonly property int waitingCount: Math.min(values.waiting.length, waitingRows)
    readonly property int documentCount: Math.min(values.documents.length, documentRows)
    // What a row whose item just went reads until its Repeater drops it.
    readonly property var noRow: ({id: "", title: "", answers: false, button: "", pane: "", name: "", subtitle: ""})

    implicitWidth: 340
    implicitHeight: column.implicitHeight + 24

    component SectionTitle: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        color: view.p.muted
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: "Fernwick"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: view.p.ink
            }
            TesselButton {
                objectName: "gear"
                symbol: "gearshape"
                text: ""
                Accessible.name: Strings.Menu.gear
                onClicked: view.openMenu()
            }
        }

        // The stopped core.
        Rectangle {
            objectName: "stopped"
            visible: view.values.stopped
            Layout.fillWidth: true
            implicitHeight: stoppedColumn.implicitHeight + 16
            radius: 8
            color: view.p.errBg
            border.color: view.p.errBorder
            ColumnLayout {
                id: stoppedColumn
                anchors.fill: parent
                anchors.margins: 8
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: Strings.Panel.hostStopped
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: view.p.errFg
                }
                Text {
                    Layout.fillWidth: true
                    text: Strings.Panel.hostStoppedSub
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: view.p.errFg
                }
            }
        }

        // The update ready to install.
        Rectangle {
            objectName: "update"
            visible: view.values.updateReady !== ""
            Layout.fillWidth: true
            implicitHeight: updateRow.implicitHeight + 16
            radius: 8
            color: view.p.warnBg
            border.color: view.p.warnBorder
            RowLayout {
                id: updateRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: view.values.updateReady
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: view.p.warnFg
                }
                TesselButton {
                    objectName: "restart"
                    kind: "primary"
                    text: Strings.Panel.restart
                    onClicked: view.restartToUpdate()
                }
            }
        }

        // What waits.
        ColumnLayout {
            visible: view.values.waiting.length > 0
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: view.waitingCount
                delegate: RowLayout {
                    required property int index
                    readonly property var modelData: view.values.waiting[index] ?? view.noRow
                    Layout.fillWidth: true
                    spacing: 8
                    TesselSymbol {
                        name: "circle.fill"
                        size: 8
                        color: view.p.link
                    }
                    Text {
                        objectName: "waiting." + modelData.id
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: view.p.ink
                    }
                    TesselButton {
                        objectName: "answer." + modelData.id
                        text: modelData.button
                        onClicked: modelData.answers ? view.answer(modelData.id) : view.openSettings(modelData.pane)
                    }
                }
            }
        }

        // The recent HTML files.
        SectionTitle { text: Strings.Panel.recentDocuments }
        ColumnLayout {
            objectName: "noDocuments"
            visible: view.values.documents.length === 0
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: Strings.Panel.noDocumentsTitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: view.p.ink
            }
            Text {
                Layout.fillWidth: true
                text: Strings.Panel.noDocumentsSub
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: view.p.muted
            }
        }
        Repeater {
            model: view.documentCount
            delegate: Rectangle {
                required property int index
                readonly property var modelData: view.values.documents[index] ?? view.noRow
                objectName: "document." + modelData.id
                Layout.fillWidth: true
                implicitHeight: docColumn.implicitHeight + 10
                radius: 6
                color: docArea.containsMouse ? view.p.segBg : "transparent"
                ColumnLayout {
                    id: docColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    spacing: 1
                    Text {
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: view.p.ink
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: modelData.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 11
                        color: view.p.muted
                    }
                }
                MouseArea {
                    id: docArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: view.openDocument(modelData.id)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TesselButton {
                objectName: "openFile"
                text: Strings.Panel.openAFile
                onClicked: view.openFile()
            }
            TesselButton {
                objectName: "installApp"
                visible: view.values.installApp
                text: Strings.Panel.installAnApp
                onClicked: view.installApp()
            }
        }
        TesselButton {
            objectName: "openDashboard"
            kind: "openDashboard"
            text: Strings.Panel.openDashboard
            onClicked: view.openDashboard()
        }

        TesselRowDivider { Layout.fillWidth: true }

        // The sync line with its pause, then Quit.
        RowLayout {
            visible: view.values.syncLine !== ""
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "syncLine"
                Layout.fillWidth: true
                text: view.values.syncLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: view.p.muted
            }
            TesselButton {
                objectName: "pauseSync"
                visible: view.values.showsSyncPause
                text: view.values.paused ? Strings.Panel.resumeSyncing : Strings.Panel.pauseSyncing
                onClicked: view.model.send("sync.setPaused", {paused: !view.values.paused})
            }
        }
        TesselButton {
            objectName: "quit"
            Layout.alignment: Qt.AlignRight
            text: Strings.Menu.quit
            onClicked: view.quit()
        }
    }
}
