import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Settings
import Fernwick.Folders

// One synced folder's sync history, newest first, in cards by day: a back
// button to the Folders pane, the title, "Show sync log" where it may be
// shown, then, once the first page came, the days or the empty line. Each
// visit makes its own history. The days and their entries are one list of
// drawn rows (FolderHistoryView's rows), of which only those in view of
// viewport are made (the scroller the page sits at the top of, when it has
// one; all of them when not). Each page that brings rows asks for the one
// before it, so pages keep coming until one has no cursor; the last row,
// when made, asks too.
Item {
    id: page
    property QtObject model
    property string folderID
    property Flickable viewport: null
    readonly property var p: Tessel.palette

    FolderHistoryView {
        id: history
        model: page.model
        folderID: page.folderID
    }

    implicitWidth: 0
    implicitHeight: history.present ? list.contentHeight : 0

    ViewportList {
        id: list
        objectName: "historyList"
        visible: history.present
        width: page.width
        viewport: page.viewport
        model: history.rows

        header: ColumnLayout {
            width: list.width
            spacing: 0

            // The header: back, the title, and "Show sync log" at the
            // trailing edge, centred on one line.
            Item {
                id: header
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                implicitHeight: Math.max(back.implicitHeight, title.implicitHeight,
                                         showLog.visible ? showLog.implicitHeight : 0)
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
        }

        delegate: HistoryCell {
            width: list.width
            count: list.count
            onShownLast: history.loadMore()
        }
    }
}
