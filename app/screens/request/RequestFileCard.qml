import QtQuick
import QtQuick.Layouts
import Tessel

// A card holding one file row, from a face's card ({warn, tint, symbol,
// title, path, extra}); left out without one.
TesselCard {
    id: card
    property var row: null
    objectName: "card"
    Layout.fillWidth: true
    Layout.topMargin: 14
    visible: !!row
    kind: row && row.warn ? "warn" : "plain"
    RequestFileRow {
        Layout.fillWidth: true
        tint: card.row ? card.row.tint : "slate"
        symbol: card.row ? card.row.symbol : ""
        title: card.row ? card.row.title : ""
        path: card.row ? card.row.path : ""
        extra: card.row ? card.row.extra : ""
        warn: card.row ? card.row.warn : false
    }
}
