import QtQuick
import QtQuick.Layouts
import Tessel

// The hairline between two rows of a card.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Tessel.palette.rowSep
}
