import QtQuick
import QtQuick.Layouts
import Tessel

// Where the person types the confirmation phrase; what is typed is its
// text.
TesselInput {
    objectName: "phrase"
    Layout.fillWidth: true
    Layout.topMargin: 12
    placeholderText: Strings.Request.typeToConfirm
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
}
