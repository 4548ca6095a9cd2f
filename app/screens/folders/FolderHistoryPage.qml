import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Folders

// One synced folder's sync history, newest first, in cards by day: a back
// button to the Folders pane, the title, "Show sync log" where it may be
// shown, then, once the first page came, the days or the empty line. Each
// visit makes its own history; the last row, once made, asks for the page
// before it, so pages keep coming until one has no cursor.
Item {
    id: page
    property QtObject model
    property string folderID
    readonly property var p: Tessel.palette

    FolderHistoryView {
        id: history
        model: page.model
        folderID: page.folderID
    }

    implicitWidth: column.implicitWidth
    implicitHeight: history.present ? column.implicitHeight : 0

    ColumnLayout {
        id: column
        visible: history.present
        width: page.width
        spacing: 0

        // The header: back, the title, and "Show sync log" at the trailing
        // edge, centred on one line.
        Item {
            id: header
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            implicitHeight: Math.max(back.implicitHeight, title.implicitHeight, showLog.visible ? showLog.implicitHeight : 0)
            TesselBackButton {
                id: back
                objectName: "back"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: history.back()
            }
            Text {
                id: title
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                x: back.width + 10
                width: Math.max(0, (showLog.visible ? showLog.x - 10 : header.width) - x)
                text: history.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 18
                font.bold: true
                color: page.p.ink
            }
            TesselButton {
                id: showLog
                objectName: "showLog"
                visible: history.showsLog
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                kind: "plain"
                text: Strings.History.showSyncLog
                onClicked: history.showLog()
            }
        }

        Text {
            objectName: "empty"
            visible: history.loaded && history.empty
            Layout.topMargin: 12
            Layout.fillWidth: true
            text: Strings.History.empty
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: page.p.muted
        }

        Repeater {
            id: days
            model: history.loaded ? history.days : null
            delegate: ColumnLayout {
                id: group
                objectName: "day-" + index
                required property int index
                required property string day
                required property QtObject rows
                Layout.fillWidth: true
                spacing: 0
                TesselGroupTitle {
                    objectName: "dayTitle"
                    text: group.day
                }
                TesselCard {
                    objectName: "card"
                    Layout.fillWidth: true
                    kind: "plain"
                    Repeater {
                        id: entries
                        model: group.rows
                        delegate: HistoryEntryRow {
                            required property int index
                            required property string kind
                            required property string symbol
                            required property string title
                            required property string detail
                            required property string time
                            objectName: "entry-" + group.index + "-" + index
                            Layout.fillWidth: true
                            first: index === 0
                            Component.onCompleted: {
                                if (group.index + 1 === days.count && index + 1 === entries.count)
                                    history.loadMore()
                            }
                        }
                    }
                }
            }
        }
    }
}
