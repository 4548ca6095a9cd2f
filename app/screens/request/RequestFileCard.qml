import QtQuick
import QtQuick.Layouts
import Tessel

// A content's file or folder card, 14 below what it follows, from a face's
// card ({warn, tint, symbol, title, path, extra}); left out without one.
TesselCard {
    id: fileCard
    property var card: null
    objectName: "card"
    Layout.fillWidth: true
    Layout.topMargin: 14
    visible: !!card
    kind: card && card.warn ? "warn" : "plain"
    RequestFileRow {
        Layout.fillWidth: true
        tint: fileCard.card ? fileCard.card.tint : "slate"
        symbol: fileCard.card ? fileCard.card.symbol : ""
        title: fileCard.card ? fileCard.card.title : ""
        path: fileCard.card ? fileCard.card.path : ""
        extra: fileCard.card ? fileCard.card.extra : ""
        warn: fileCard.card ? fileCard.card.warn : false
    }
}
