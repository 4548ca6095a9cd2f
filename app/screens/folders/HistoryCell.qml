import QtQuick
import Tessel
import Fernwick.Settings

// One row of a folder's history list (FolderHistoryView's rows): a day's
// title, or one of its entries with its piece of the day's card behind it.
// The list's last row, once made, says so.
Item {
    id: cell
    required property int index
    required property string kind
    required property bool first
    required property bool last
    required property var row
    // The rows of its list.
    property int count: 0
    signal shownLast()

    objectName: kind === "day" ? "day-" + row.group : "entry-" + row.group + "-" + row.index
    height: body.height

    CardPiece {
        visible: cell.kind === "entry"
        width: cell.width
        height: cell.height
        first: cell.first
        last: cell.last
    }
    Loader {
        id: body
        width: cell.width
        sourceComponent: cell.kind === "day" ? day : entry
    }
    Component {
        id: day
        TesselGroupTitle {
            objectName: "dayTitle"
            text: cell.row.day || ""
        }
    }
    Component {
        id: entry
        HistoryEntryRow {
            first: cell.first
            entry: cell.row
        }
    }

    Component.onCompleted: if (cell.index + 1 === cell.count) cell.shownLast()
}
