import QtQuick
import QtQuick.Layouts
import Tessel
import Fernwick.Shell

// The settings window's content. Until the panes come it shows the title of
// the pane the model's route belongs to. Its screens call back through
// three signals: open the dashboard, show the welcome window, and answer a
// waiting item (its id) in the request panel.
Item {
    id: view
    property QtObject model
    signal openDashboard()
    signal showWelcome()
    signal answer(string itemID)

    implicitWidth: 840
    implicitHeight: 490

    Text {
        objectName: "paneTitle"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 28
        text: view.model ? ShellTexts.paneTitle(view.model.route) : ""
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Tessel.palette.ink
    }
}
