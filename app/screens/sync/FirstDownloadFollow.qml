import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Sync

// The first download of the folder folderID names, right after its set-up:
// while the snapshot has the folder with a download, how far it came and a
// bar; otherwise nothing. While it is shown its follower watches the folder
// and closes the sheet when the download ends or fails.
ColumnLayout {
    id: follow
    property QtObject model
    property string folderID
    readonly property var download: model ? SyncSheetsFace.download(model, folderID, model.snapshot) : ({})
    readonly property bool hasDownload: download.line !== undefined

    Layout.fillWidth: true
    spacing: 0

    DownloadFollower {
        model: follow.model
        folderID: follow.folderID
        running: true
    }
    Text {
        objectName: "downloadLine"
        visible: follow.hasDownload
        Layout.fillWidth: true
        Layout.topMargin: 14
        text: follow.download.line || ""
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Tessel.palette.muted
    }
    TesselProgress {
        objectName: "downloadBar"
        visible: follow.hasDownload
        Layout.topMargin: 6
        fraction: follow.download.fraction || 0
    }
}
